# The estimation tests call vqnpmle's routines directly; the host extensions
# are loaded at run time by the kernel.
target_link_libraries(${area}_tests PRIVATE vqnpmle)
add_dependencies(${area}_tests vqrowstore vqreport vqsorttree)
