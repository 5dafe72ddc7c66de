// Assembles the HostInstance: the service tables of the core (runtime,
// system, support, macro variables) and those of the data, output and
// parser parts of the host.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/core/catalog.h"
#include "host/core/extension_kernel_impl.h"
#include "host/core/glue_services.h"
#include "host/core/library_dir.h"
#include "host/core/log.h"
#include "host/core/log_target_services.h"
#include "host/core/pools.h"
#include "host/core/service_getters.h"
#include "host/core/session.h"
#include "host/core/step_datasets.h"
#include "host/data/data_services.h"
#include "host/output/output_system.h"
#include "hostif/services/dataset_services.h"
#include "hostif/services/macro_services.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/support_services.h"
#include "hostif/services/system_services.h"

namespace halvex {

// Tables this host does not provide.
const NlsServices* nls_services_table() { return nullptr; }
const TreeServices* tree_services() { return nullptr; }
const MatrixServices* matrix_services() { return nullptr; }
const DiagnosticServices* diagnostic_services() { return nullptr; }

namespace {

// ---- table 30 ----------------------------------------------------------------
void rt_message(int set, int number, const HostMsgArg* args, int nargs) {
  std::string text = catalog_format(set, unsigned(number), args, nargs);
  int cls = catalog_class(set, unsigned(number));
  log_line(cls, text.c_str());
  // An error message of a set counts in the step's result only through the
  // code its caller raises; the message itself is just logged.
}
void rt_internal_error(const char* text) {
  log_line(LOG_ERROR, (std::string("Internal error: ") + (text ? text : "")).c_str());
}
HostPool* rt_pool_create(size_t initial, size_t increment, uint32_t flags) {
  return pool_create(initial, increment, flags, "step pool");
}
void rt_pool_destroy(HostPool* p) { pool_destroy(p); }
const char* rt_get_option_text(const char* name) { return name ? option_text(name) : nullptr; }
int rt_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  int n = vsnprintf(buffer, size, format, args);
  // The characters actually written, not the length the text would need.
  if (n < 0) return 0;
  if (size == 0) return 0;
  return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}
int rt_make_entry(void* routine, void** slot, SessionRecord*, void*) {
  if (!slot) return -1;
  *slot = routine;  // our host calls module routines directly
  return routine ? 0 : -1;
}
void rt_release_entry(void*) {}
int64_t rt_s116(int) { return 116; }
int64_t rt_s117(int) { return 117; }
void rt_s118(SessionRecord*, void* area8) {
  if (area8) std::memset(area8, 0, 8);
}
int64_t rt_s119(int) { return 119; }
void rt_s132(SessionRecord*, StepContext*, HostInstance*, StepContext*) {}
void rt_s108(int, int) {}
int rt_pool_create_in(HostPool** out, int, size_t, uint32_t flags, SessionRecord*) {
  if (!out) return -1;
  *out = pool_create(0, 1024, flags, "session-bound pool");
  return *out ? 0 : -1;
}
void rt_upcase_text(char* text, size_t n) {
  const uint8_t* table = host_instance()->upcase_table;
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
}
int rt_get_numeric_option(const char* name, double* value) {
  return name && value && option_number(name, value) ? 0 : 1;
}
void rt_report_status(int flags, int status) {
  // The output system explains its own failures; what the status does to
  // the step's code is the caller's decision (some statuses are tolerated).
  output_report_status(flags, status);
}

// Designated initializers: slots appended later by other parts of the host
// are filled where those parts install them.
RuntimeServices make_runtime() {
  RuntimeServices t{};
  t.size = sizeof(RuntimeServices);
  t.step_exit = step_exit;
  t.message = rt_message;
  t.internal_error = rt_internal_error;
  t.log_vprintf = log_vprintf;
  t.pool_create = rt_pool_create;
  t.pool_destroy = rt_pool_destroy;
  t.register_cleanup = step_register_cleanup;
  t.get_option_text = rt_get_option_text;
  t.vsnprintf = rt_vsnprintf;
  t.make_entry = rt_make_entry;
  t.release_entry = rt_release_entry;
  t.t30_s116 = rt_s116;
  t.t30_s117 = rt_s117;
  t.t30_s118 = rt_s118;
  t.t30_s119 = rt_s119;
  t.t30_s132 = rt_s132;
  t.t30_s108 = rt_s108;
  t.pool_create_in = rt_pool_create_in;
  t.upcase_text = rt_upcase_text;
  t.get_numeric_option = rt_get_numeric_option;
  t.report_status = rt_report_status;
  return t;
}
RuntimeServices kRuntime = make_runtime();

// ---- table 0 -----------------------------------------------------------------------
void* sys_load_module(const char* name) {
  std::string error;
  void* h = load_library(name ? name : "", &error);
  return h;
}
void* sys_module_entry(void* module, const char* symbol) { return module_symbol(module, symbol); }
const char* sys_msg_lookup(int set, int number) { return catalog_text(set, unsigned(number)); }
// The time of day in milliseconds (UTC): clock seeds take its fraction of
// a second, which a count from the session's start would make the same in
// every first step.
int64_t sys_clock_ms() {
  constexpr int64_t kMsPerDay = 86400000;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % kMsPerDay;
}
const char* sys_get_system_option(const char* name) { return name ? option_text(name) : nullptr; }
const SystemServices kSystem = {sizeof(SystemServices), sys_load_module, sys_module_entry,
                                sys_msg_lookup,         sys_clock_ms,    sys_get_system_option};

// ---- table 1 ---------------------------------------------------------------------------
int support_slot2(void*) { return 0; }
const SupportServices kSupport = {sizeof(SupportServices), nullptr, nullptr, support_slot2};

// ---- table 40 ----------------------------------------------------------------------------
const char* mac_get(void*, const char* name) { return name ? macro_get(name) : nullptr; }
int mac_set(void*, const char* name, const char* value) {
  if (!name || !*name) return -1;
  macro_set(name, value ? value : "");
  return 0;
}
const MacroServices kMacro = {sizeof(MacroServices), mac_get, mac_set};

// ---- table 203: the data part's table, with the step's refusal rule ---------------
// A step whose statements raised 2000 or more before its first data pass
// reads no data: its BY pass yields no group.
DataSetServices g_dataset_table;
const DataSetServices* g_dataset_inner = nullptr;
// A data set whose BY statement could not be applied yields no group either.
bool g_by_failed = false;
int ds_start_pass(HostDataSet* ds, int mode) {
  step_mark_data_phase();
  g_by_failed = false;
  if (step_refused_before_data()) return 0;
  if (!step_datasets_apply_by(ds)) {
    g_by_failed = true;
    step_raise(STEP_RC_ERROR);
    return 0;
  }
  return g_dataset_inner->start_pass(ds, mode);
}
int ds_next_group(HostDataSet* ds) {
  if (step_refused_before_data() || g_by_failed) return 0;
  int more = g_dataset_inner->next_group(ds);
  // The listing and the report show each BY group's values above its
  // output; the log names the group before its notes.
  const std::string by_values = more ? data_set_by_line(ds) : "";
  output_set_by_line(by_values.c_str());
  step_by_group_begin(by_values);
  if (!by_values.empty()) log_line(LOG_NOTE, ("BY group: " + by_values).c_str());
  if (more) step_mark_group_read();
  return more;
}

uint8_t g_upcase[256];

HostInstance* build_instance() {
  static HostInstance host{};
  static SessionRecord session{};
  static StepContext idle_step{};
  static ProcedureContext idle_procedure{};
  for (int c = 0; c < 256; ++c) g_upcase[c] = static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 32 : c);
  session.pool = pool_create(4096, 4096, 0, "session pool");
  idle_step.session = &session;
  idle_step.procedure = &idle_procedure;
  host.step = &idle_step;
  host.upcase_table = g_upcase;
  host.kernel = extension_kernel();
  host.services[HOST_TABLE_SYSTEM] = const_cast<SystemServices*>(&kSystem);
  host.services[HOST_TABLE_SUPPORT] = const_cast<SupportServices*>(&kSupport);
  host.services[HOST_TABLE_RUNTIME] = &kRuntime;
  glue_services_fill(&kRuntime, &session);
  log_target_services_fill(&kRuntime);
  host.services[HOST_TABLE_MACRO] = const_cast<MacroServices*>(&kMacro);
  auto put = [&](int n, const void* t) { host.services[n] = const_cast<void*>(t); };
  put(HOST_TABLE_SORT, sort_services());
  put(HOST_TABLE_OUTPUT, output_services());
  put(HOST_TABLE_TEXT, text_services());
  put(HOST_TABLE_DATASET_AUX, dataset_aux_services());
  put(HOST_TABLE_VARIABLE, variable_services());
  put(HOST_TABLE_PARSER, parser_services());
  put(HOST_TABLE_NLS, nls_services_table());
  put(HOST_TABLE_TREE, tree_services());
  put(HOST_TABLE_MATRIX, matrix_services());
  put(HOST_TABLE_DIAGNOSTIC, diagnostic_services());
  if ((g_dataset_inner = dataset_services()) != nullptr) {
    std::memcpy(&g_dataset_table, g_dataset_inner, std::min<size_t>(sizeof g_dataset_table, g_dataset_inner->size));
    g_dataset_table.start_pass = ds_start_pass;
    g_dataset_table.next_group = ds_next_group;
    put(HOST_TABLE_DATASET, &g_dataset_table);
  }
  return &host;
}

}  // namespace

HostInstance* host_instance() {
  static HostInstance* h = build_instance();
  return h;
}

}  // namespace halvex
