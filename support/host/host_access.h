// The module's link to its host: the globals that `pmx_main` sets, and typed
// access to the host's service tables. Every call through a table marks the
// table's usage flag first, as the host expects.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"
#include "hostif/host_instance.h"
#include "hostif/services/dataset_services.h"
#include "hostif/services/macro_services.h"
#include "hostif/services/message_args.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/system_services.h"

// Module globals: set once by pmx_main, read everywhere in the module.
extern HostInstance* g_host;       // the host record
extern void* g_module;             // the module handle the host passed with it
extern ExtensionKernel* g_kernel;  // the host's extension framework

// Installs the module globals (pmx_main; unit tests with a test host).
void module_globals_set(HostInstance* host, void* module);

// The service table `number`, after marking its usage flag. Null when the
// host provides no such table.
template <class Table>
inline const Table* host_table(int number) {
  g_host->usage[number] = 1;
  return static_cast<const Table*>(g_host->services[number]);
}

// The session record that look-ups use: the record named by the host's step
// override when there is one, else the step's own.
SessionRecord* host_session_record();

// ---- table 30: runtime --------------------------------------------------
int host_step_exit(int code, int flags);
void host_message(int set, int number, const HostMsgArg* args = nullptr, int nargs = 0);
void host_internal_error(const char* text);
void host_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
HostPool* host_pool_create(size_t initial, size_t increment, uint32_t flags);
void host_pool_destroy(HostPool* pool);
void host_register_cleanup(HostCleanupRoutine routine);
const char* host_get_option_text(const char* name);
int host_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int host_make_entry(void* routine, void** slot, SessionRecord* session, void* module);
void host_release_entry(void* entry);
int host_get_numeric_option(const char* name, double* value);

// ---- table 1: support ---------------------------------------------------
// The entry the procedure table offers the host: passes `arg` to the
// support table's slot 2 (0 without one). The module never calls it.
int host_support_entry(void* arg);

// ---- table 0: system ----------------------------------------------------
void* host_load_module(const char* name);
void* host_module_entry(void* module, const char* symbol);
int64_t host_clock_ms();

// ---- table 40: macro variables ------------------------------------------
const char* host_get_macro_var(const char* name);
int host_set_macro_var(const char* name, const char* value);

// ---- table 203: data sets -----------------------------------------------
int host_ds_start_pass(HostDataSet* ds, int mode);
int host_ds_next(HostDataSet* ds);

// ---- pools ---------------------------------------------------------------
inline void* host_pool_alloc(HostPool* pool, size_t size, uint32_t flags) {
  return pool->ops->allocate(pool, size, flags);
}
inline void host_pool_free(HostPool* pool, void* block) { pool->ops->free(pool, block, -1, 4); }
