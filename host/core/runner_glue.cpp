// The program runner's hooks, tied to the data-set and output parts of the
// host.
#include <iostream>

#include "host/core/runner_hooks.h"
#include "host/data/data_services.h"
#include "host/output/output_system.h"

namespace halvex {

void runner_set_work_dir(const std::string& folder) { data_set_work_dir(folder); }

int runner_assign_library(const std::string& libref, const std::string& folder, std::string* error) {
  return data_set_libname(libref, folder, error);
}

void runner_output_begin(const std::string& html_path) {
  output_system_begin(std::cout, html_path.empty() ? nullptr : html_path.c_str());
}

int runner_output_end() {
  std::cout.flush();
  return output_system_end();
}

}  // namespace halvex
