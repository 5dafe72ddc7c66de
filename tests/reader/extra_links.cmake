# The row store is loaded at run time by the kernel.
add_dependencies(${area}_tests vqrowstore)
