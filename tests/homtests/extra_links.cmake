# The test routines of vqnpmle are called directly (with the estimation
# tests' helpers); the driver tests load vqnpmle and the host extensions by
# name at run time.
target_link_libraries(${area}_tests PRIVATE vqnpmle)
target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/estimation/fixture_test.cpp)
add_dependencies(${area}_tests vqnpmle vqrowstore vqreport vqsorttree)
