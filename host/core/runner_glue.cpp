// The program runner's hooks, tied to the data-set and output parts of the
// host.
#include <iostream>

#include "host/core/log.h"
#include "host/core/runner_hooks.h"
#include "host/data/data_services.h"
#include "host/output/output_system.h"

namespace halvex {

void runner_set_work_dir(const std::string& folder) { data_set_work_dir(folder); }
void runner_set_path_folder(const std::string& folder) { data_set_path_folder(folder); }

int runner_assign_library(const std::string& libref, const std::string& folder, std::string* error) {
  return data_set_libname(libref, folder, error);
}

namespace {
std::string g_html_path;  // the report of the running program, or ""
}  // namespace

void runner_output_begin(const std::string& html_path, const std::string& program_path) {
  g_html_path = html_path;
  output_system_begin(std::cout, html_path.empty() ? nullptr : html_path.c_str());
  output_set_program_name(program_path);
}

int runner_output_end() {
  std::cout.flush();
  const int rc = output_system_end();
  if (rc == 0 && !g_html_path.empty())
    log_line(LOG_NOTE, ("The HTML report was written to " + g_html_path + ".").c_str());
  g_html_path.clear();
  return rc;
}

void runner_step_output_begin(const std::string& label) { output_step_begin(label); }
void runner_step_output_end(const std::vector<std::string>& errors) { output_step_end(errors); }
void runner_set_svg_dir(const std::string& folder) { output_set_svg_dir(folder); }

}  // namespace halvex
