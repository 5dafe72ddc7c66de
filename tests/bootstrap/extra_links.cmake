# The bootstrap tests call vqnpmle's routines directly, reuse the instance
# helpers of the estimation tests, and run the halvex binary; the host
# extensions are loaded at run time by the kernel.
target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/estimation/fixture_test.cpp)
target_include_directories(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/estimation)
target_link_libraries(${area}_tests PRIVATE vqnpmle)
add_dependencies(${area}_tests vqnpmle vqrowstore vqreport vqsorttree)
