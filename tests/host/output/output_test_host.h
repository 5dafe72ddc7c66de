// A minimal host instance for the output tests: the runtime table records
// step exits and status reports; the text and output tables are the host's.
#pragma once
#include <cstdarg>
#include <vector>

#include "hostif/host_instance.h"
#include "hostif/services/runtime_services.h"
#include "host/output/output_system.h"
#include "support/host/host_access.h"

struct OutputTestHost {
  static inline std::vector<int> exits;    // codes given to step_exit
  static inline std::vector<int> reports;  // statuses given to report_status

  HostInstance host{};
  RuntimeServices runtime{};

  OutputTestHost() {
    exits.clear();
    reports.clear();
    runtime.size = sizeof(RuntimeServices);
    runtime.step_exit = [](int code, int) {
      exits.push_back(code);
      return 0;
    };
    runtime.log_vprintf = [](const char*, va_list) {};
    runtime.report_status = [](int, int status) {
      reports.push_back(status);
      halvex::output_report_status(0, status);
    };
    host.services[HOST_TABLE_RUNTIME] = &runtime;
    host.services[HOST_TABLE_TEXT] = const_cast<TextServices*>(halvex::text_services());
    host.services[HOST_TABLE_OUTPUT] = const_cast<OutputServices*>(halvex::output_services());
    module_globals_set(&host, nullptr);
  }
  ~OutputTestHost() { module_globals_set(nullptr, nullptr); }
};
