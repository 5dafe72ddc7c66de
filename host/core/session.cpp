// Session state: options, macro variables and the running step.
#include "host/core/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/core/log.h"
#include "host/core/pools.h"
#include "host/core/step_datasets.h"

namespace halvex {
namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::mutex g_state_mutex;
std::map<std::string, std::string> g_options;
std::map<std::string, std::string> g_macros;

struct StepState {
  bool active = false;
  int code = 0;
  bool data_phase = false;
  bool refused = false;
  bool ended_early = false;  // step exit unwound the step
  bool group_read = false;   // a pass handed out a group of observations
  int errors_at_begin = 0;   // the log's error count when the step began
  std::string group_label;   // BY values of the group being read, or empty
  int group_messages = 0;    // the log's error and warning count when it began
  std::vector<HostCleanupRoutine> cleanups;
};
StepState g_step;

}  // namespace

bool step_code_ends_step(int code) {
  return code == STEP_RC_NO_DATA || code == STEP_RC_NO_MEMORY || code == STEP_RC_UTILITY_FAILED ||
         code == STEP_RC_SYNTAX || code == STEP_RC_NO_EXTENSION;
}

static void ensure_option_defaults();

void options_reset_defaults() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_options.clear();
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  g_options["THREADS"] = "1";
  g_options["CPUCOUNT"] = std::to_string(cpus);
  g_options["VALIDVARNAME"] = "V7";
  g_options["ENCODING"] = "UTF-8";
  g_options["VQNLS.HUB_SESSION_CEI"] = "UTF-8";
  g_options["HOST.CPUCOUNT"] = std::to_string(cpus);
}

void option_set(const std::string& name, const std::string& value) {
  ensure_option_defaults();
  std::lock_guard<std::mutex> lock(g_state_mutex);
  std::string key = upper(name);
  std::string v = value;
  // Boolean options: THREADS / NOTHREADS.
  if (key.size() > 2 && key.rfind("NO", 0) == 0 && value.empty()) {
    g_options[key.substr(2)] = "0";
    return;
  }
  if (key == "CPUCOUNT") {
    g_options["HOST.CPUCOUNT"] = v;
  }
  g_options[key] = v;
}

static void ensure_option_defaults() {
  static std::once_flag once;
  std::call_once(once, [] {
    bool empty;
    {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      empty = g_options.empty();
    }
    if (empty) options_reset_defaults();
  });
}

const char* option_text(const std::string& name) {
  ensure_option_defaults();
  std::lock_guard<std::mutex> lock(g_state_mutex);
  auto it = g_options.find(upper(name));
  return it == g_options.end() ? nullptr : it->second.c_str();
}

bool option_number(const std::string& name, double* value) {
  const char* t = option_text(name);
  if (!t || !*t) return false;
  char* end = nullptr;
  double v = std::strtod(t, &end);
  if (end == t) {
    std::string u = upper(t);
    if (u == "YES" || u == "ON") v = 1;
    else if (u == "NO" || u == "OFF") v = 0;
    else return false;
  }
  *value = v;
  return true;
}

const char* macro_get(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  auto it = g_macros.find(upper(name));
  return it == g_macros.end() ? nullptr : it->second.c_str();
}

void macro_set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_macros[upper(name)] = value;
}

void macros_clear() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_macros.clear();
}

void step_begin() {
  HostInstance* h = host_instance();
  g_step = StepState{};
  g_step.active = true;
  g_step.errors_at_begin = log_error_count();
  static ProcedureContext procedure;
  static StepContext step;
  procedure = ProcedureContext{};
  step.session = h->step ? h->step->session : nullptr;
  step.procedure = &procedure;
  h->step = &step;
  // A step begun while another is still open (a test's own step around a
  // program) replaces it: the open step's pools are freed, not dropped.
  pool_destroy(h->parse_pool);
  pool_destroy(h->general_pool);
  h->parse_pool = pool_create(4096, 4096, 0, "parse pool");
  h->general_pool = pool_create(4096, 4096, 0, "general pool");
  step_datasets_install();
}

int step_end() {
  HostInstance* h = host_instance();
  // Clean-ups may end in a step exit of their own, or run out of memory;
  // they still all run. Nothing here allocates before they have: the step
  // may be ending because memory ran out.
  std::vector<HostCleanupRoutine> cleanups;
  cleanups.swap(g_step.cleanups);
  for (HostCleanupRoutine r : cleanups) {
    try {
      r();
    } catch (const StepUnwind& u) {
      step_raise(u.code);
    } catch (const std::bad_alloc&) {
      log_line(LOG_ERROR, "Insufficient memory: a clean-up of the step could not finish.");
      step_raise(STEP_RC_NO_MEMORY);
    }
  }
  step_by_group_begin("");
  // Every error the step logged, whoever logged it, makes it an erroneous
  // step, even when no step code came with the message.
  if (log_error_count() > g_step.errors_at_begin) step_raise(STEP_RC_ERROR);
  // Output data sets of a step that ended early, or that failed before it
  // read any group, are not committed: no partial or empty file is left
  // behind.
  bool failed_before_data = !g_step.group_read && g_step.code >= STEP_RC_ERROR;
  step_datasets_close_all(!g_step.ended_early && !failed_before_data);
  if (log_error_count() > g_step.errors_at_begin) step_raise(STEP_RC_ERROR);
  pool_destroy(h->parse_pool);
  pool_destroy(h->general_pool);
  h->parse_pool = nullptr;
  h->general_pool = nullptr;
  if (h->step && h->step->procedure) *h->step->procedure = ProcedureContext{};
  g_step.active = false;
  return g_step.code;
}

void step_raise(int code) {
  // A negative host status is a failed host call: it counts as an error.
  int effective = code < 0 ? STEP_RC_ERROR : code;
  if (effective > g_step.code) g_step.code = effective;
  if (!g_step.data_phase && g_step.code >= STEP_RC_INVALID) g_step.refused = true;
}

int step_exit(int code, int) {
  step_raise(code);
  if (step_code_ends_step(code)) {
    g_step.ended_early = true;
    throw StepUnwind{code};
  }
  return g_step.code;
}

int step_code() { return g_step.code; }

void step_register_cleanup(HostCleanupRoutine routine) {
  if (std::find(g_step.cleanups.begin(), g_step.cleanups.end(), routine) == g_step.cleanups.end())
    g_step.cleanups.push_back(routine);
}

bool step_refused_before_data() { return g_step.refused; }

void step_mark_data_phase() { g_step.data_phase = true; }

void step_mark_group_read() { g_step.group_read = true; }

void step_by_group_begin(const std::string& by_values) {
  // Messages of a BY group are followed by a note naming the group, since
  // the messages themselves do not. The note is formatted without the heap:
  // it may follow an out-of-memory message.
  if (!g_step.group_label.empty() && log_error_count() + log_warning_count() > g_step.group_messages) {
    static const char kFormat[] = "The messages above are for the BY group %s.";
    char note[512];
    const int n = std::snprintf(note, sizeof note, kFormat, g_step.group_label.c_str());
    if (n >= 0 && static_cast<size_t>(n) < sizeof note) {
      log_line(LOG_NOTE, note);
    } else {
      try {  // a long label: on the heap, or cut when there is none
        log_line(LOG_NOTE, ("The messages above are for the BY group " + g_step.group_label + ".").c_str());
      } catch (const std::bad_alloc&) {
        log_line(LOG_NOTE, note);
      }
    }
  }
  try {
    g_step.group_label = by_values;
  } catch (const std::bad_alloc&) {
    g_step.group_label.clear();  // no label: no note for the group
  }
  g_step.group_messages = log_error_count() + log_warning_count();
}

int exit_status_for_log() {
  if (log_error_count() > 0) return 2;
  return log_warning_count() > 0 ? 1 : 0;
}

int exit_status_for_code(int code) {
  if (code < 0 || code >= STEP_RC_ERROR) return 2;
  if (code > 0) return 1;
  return 0;
}

}  // namespace halvex
