// Calls the kernel past its door.
ExtensionHandle* load() { return g_kernel->ops->load_extension(g_kernel, u"vqrowstore", 10, 0); }
