# The cosmesis graphs run the estimation extension in the test; the host
# extensions are loaded at run time by the kernel.
target_link_libraries(${area}_tests PRIVATE vqnpmle)
add_dependencies(${area}_tests vqnpmle vqrowstore vqreport vqsorttree)
