// An inline part of a header that calls the kernel past its door.
inline KernelThread* self_thread() { return g_kernel->ops->current_thread(g_kernel); }
