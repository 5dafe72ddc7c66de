// Calls the kernel past its door, through the host instance's own pointer.
ExtensionHandle* load() { return g_host->kernel->ops->load_extension(g_host->kernel, u"vqrowstore", 10, 0); }
