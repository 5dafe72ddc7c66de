# The driver loads vqnpmle and the host extensions by name at run time.
add_dependencies(${area}_tests vqnpmle vqrowstore vqreport vqsorttree)
