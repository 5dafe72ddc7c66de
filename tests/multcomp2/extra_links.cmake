# The differences run through the driver (vqnpmle, vqrowstore) and the
# adjustment through vqadjsim, all loaded by name at run time.
add_dependencies(${area}_tests vqnpmle vqrowstore vqreport vqsorttree vqadjsim)
