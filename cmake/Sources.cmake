# Each folder's sources are collected by pattern, so adding a file needs no
# change here. Subfolders are included; files under a `tests` folder are not.
function(censurv_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.c)
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(FILTER found EXCLUDE REGEX "/fuzz/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
