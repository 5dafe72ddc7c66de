# The hazard tests call vqnpmle's routines directly (with the estimation
# tests' fixture); the host extensions are loaded at run time by the kernel.
target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/estimation/fixture_test.cpp)
target_include_directories(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/estimation)
target_link_libraries(${area}_tests PRIVATE vqnpmle)
add_dependencies(${area}_tests vqrowstore vqreport vqsorttree)
