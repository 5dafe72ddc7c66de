// Calls the kernel it was handed, outside the files that make the instances.
KernelPool* make_pool(ExtensionKernel* k) { return k->ops->create_pool(k, nullptr, nullptr, "p"); }
