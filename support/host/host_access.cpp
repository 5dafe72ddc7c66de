// Module globals and the wrappers that reach the host's service tables.
#include "support/host/host_access.h"

#include <cstdio>

#include "hostif/services/support_services.h"

HostInstance* g_host = nullptr;
void* g_module = nullptr;
ExtensionKernel* g_kernel = nullptr;

void module_globals_set(HostInstance* host, void* module) {
  g_host = host;
  g_module = module;
  g_kernel = host ? host->kernel : nullptr;
}

SessionRecord* host_session_record() {
  StepContext* step = g_host->step_override ? g_host->step_override : g_host->step;
  return step ? step->session : nullptr;
}

namespace {
const RuntimeServices* runtime() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }
const SystemServices* system_table() { return host_table<SystemServices>(HOST_TABLE_SYSTEM); }
const MacroServices* macros() { return host_table<MacroServices>(HOST_TABLE_MACRO); }
const DataSetServices* datasets() { return host_table<DataSetServices>(HOST_TABLE_DATASET); }
}  // namespace

int host_step_exit(int code, int flags) { return runtime()->step_exit(code, flags); }

void host_message(int set, int number, const HostMsgArg* args, int nargs) {
  runtime()->message(set, number, args, nargs);
}

void host_internal_error(const char* text) { runtime()->internal_error(text); }

void host_log_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  runtime()->log_vprintf(format, ap);
  va_end(ap);
}

HostPool* host_pool_create(size_t initial, size_t increment, uint32_t flags) {
  return runtime()->pool_create(initial, increment, flags);
}

void host_pool_destroy(HostPool* pool) { runtime()->pool_destroy(pool); }

void host_register_cleanup(HostCleanupRoutine routine) { runtime()->register_cleanup(routine); }

const char* host_get_option_text(const char* name) { return runtime()->get_option_text(name); }

int host_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = runtime()->vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}

int host_make_entry(void* routine, void** slot, SessionRecord* session, void* module) {
  return runtime()->make_entry(routine, slot, session, module);
}

void host_release_entry(void* entry) { runtime()->release_entry(entry); }

int host_get_numeric_option(const char* name, double* value) { return runtime()->get_numeric_option(name, value); }

int host_support_entry(void* arg) {
  const SupportServices* t = host_table<SupportServices>(HOST_TABLE_SUPPORT);
  return t && t->slot2 ? t->slot2(arg) : 0;
}

void* host_load_module(const char* name) { return system_table()->load_module(name); }
void* host_module_entry(void* module, const char* symbol) { return system_table()->module_entry(module, symbol); }
int64_t host_clock_ms() { return system_table()->clock_ms(); }

const char* host_get_macro_var(const char* name) {
  SessionRecord* s = host_session_record();
  return macros()->get_macro_var(s ? s->macro_table : nullptr, name);
}
int host_set_macro_var(const char* name, const char* value) {
  SessionRecord* s = host_session_record();
  return macros()->set_macro_var(s ? s->macro_table : nullptr, name, value);
}

int host_ds_start_pass(HostDataSet* ds, int mode) { return datasets()->start_pass(ds, mode); }
int host_ds_next(HostDataSet* ds) { return datasets()->next_group(ds); }
