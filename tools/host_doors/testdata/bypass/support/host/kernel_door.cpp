// The door: the only place that touches the kernel.
ExtensionHandle* kernel_load_extension(const char16_t* name, size_t units) {
  return g_kernel->ops->load_extension(g_kernel, name, units, 0);
}
