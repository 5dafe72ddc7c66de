// Loads through the door; a comment may still name g_kernel.
ExtensionHandle* load() { return kernel_load_extension(u"vqrowstore", 10); }
