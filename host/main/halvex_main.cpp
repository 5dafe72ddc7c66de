// halvex: runs a program file of host statements and procedure steps.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/core/heap_settings.h"
#include "host/core/listing_stream.h"
#include "host/core/log.h"
#include "host/core/program.h"
#include "host/core/run_files.h"
#include "host/core/temp_files.h"
#include "host/main/svg_folder.h"

namespace {

const char* kUsage =
    "usage: halvex [options] PROGRAM.hx\n"
    "\n"
    "Runs a program: host statements (options ...; %let name=value; libname lib 'folder';)\n"
    "and procedure steps (proc censurv ...; ... run;). The listing goes to standard\n"
    "output, the log to standard error.\n"
    "\n"
    "options:\n"
    "  --work DIR    folder of the WORK library (default: the program's folder)\n"
    "  --html FILE   write the HTML report (tables and graphs) to FILE\n"
    "  --svg DIR     also write every graph as its own SVG file into DIR\n"
    "  --log FILE    also write the log to FILE\n"
    "  --help        show this text\n"
    "\n"
    "exit status: 0 all well, 1 warnings, 2 errors.\n";

// Reads the program file; false (logged, with the system's reason) when it
// cannot be read.
bool read_program(const std::string& path, std::string* text) {
  auto refuse = [&](const std::string& why) {
    halvex::log_line(halvex::LOG_ERROR, ("Cannot read the program file \"" + path + "\": " + why + ".").c_str());
    return false;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(std::strerror(errno));
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return refuse(std::strerror(errno));
  *text = s.str();
  return true;
}

// False (logged) when an output option names the program file: nothing
// is written before the program is known to be safe from the outputs.
bool outputs_spare_the_program(const std::string& program_path,
                               const std::vector<std::pair<const char*, std::string>>& outputs) {
  for (const auto& [option, path] : outputs) {
    if (path.empty() || !halvex::same_file(path, program_path)) continue;
    halvex::log_line(halvex::LOG_ERROR, (std::string(option) + " " + path + " names the program file " + program_path +
                                         "; the run would replace it, so nothing is run.")
                                            .c_str());
    return false;
  }
  return true;
}

// True when `name` has the shape of a graph file's name in the --svg
// folder: its number in the run, '-', its letters and digits, ".svg".
bool graph_file_name(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == 0 || i >= name.size() || name[i] != '-') return false;
  const size_t letters = ++i;
  while (i < name.size() && std::isalnum(static_cast<unsigned char>(name[i]))) ++i;
  return i > letters && name.compare(i, std::string::npos, ".svg") == 0;
}

// False (logged) when two outputs would replace each other: --log and
// --html naming one file, or either of them naming a graph file of the
// --svg folder. Other files in that folder are left alone by the graphs.
bool outputs_spare_each_other(const std::string& log_path, const std::string& html_path, const std::string& svg_dir) {
  auto refuse = [](const std::string& why) {
    halvex::log_line(halvex::LOG_ERROR, (why + "; one output would replace the other, so nothing is run.").c_str());
    return false;
  };
  // A FIFO or a device (/dev/null) takes both.
  struct stat st {};
  const bool shared = stat(log_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!log_path.empty() && !html_path.empty() && !shared &&
      (halvex::same_file(log_path, html_path) ||
       halvex::normalised_path(log_path) == halvex::normalised_path(html_path)))
    return refuse("--log " + log_path + " and --html " + html_path + " name one file");
  if (svg_dir.empty()) return true;
  const std::string folder = halvex::normalised_path(svg_dir);
  for (const auto& [option, path] : {std::pair<const char*, std::string>{"--log", log_path}, {"--html", html_path}}) {
    const std::filesystem::path file = halvex::normalised_path(path);
    if (path.empty() || !graph_file_name(file.filename().string())) continue;
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (halvex::same_file(parent.empty() ? "." : parent, svg_dir) || file.parent_path().string() == folder)
      return refuse(std::string(option) + " " + path + " is a graph file's name in the --svg folder " + svg_dir);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  halvex::keep_freed_blocks_in_heap();
  halvex::temp_files_install_signal_handlers();
  halvex::listing_stream_install();
  halvex::RunOptions options;
  std::string program_path, log_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto need_value = [&](const char* opt) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ERROR: %s needs a value.\n%s", opt, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--work") {
      options.work_dir = need_value("--work");
    } else if (a == "--html") {
      options.html_path = need_value("--html");
    } else if (a == "--svg") {
      options.svg_dir = need_value("--svg");
    } else if (a == "--log") {
      log_path = need_value("--log");
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "ERROR: unknown option %s.\n%s", a.c_str(), kUsage);
      return 2;
    } else if (program_path.empty()) {
      program_path = a;
    } else {
      std::fprintf(stderr, "ERROR: only one program file may be given.\n");
      return 2;
    }
  }
  if (program_path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string text;
  if (!read_program(program_path, &text)) return 2;
  if (!outputs_spare_the_program(program_path,
                                 {{"--log", log_path}, {"--html", options.html_path}, {"--svg", options.svg_dir}}))
    return 2;
  if (!outputs_spare_each_other(log_path, options.html_path, options.svg_dir)) return 2;
  halvex::run_file_keep(program_path);
  halvex::run_input_read(program_path, "the program file " + program_path);
  // The log is opened only now: a --log that names an input must not empty
  // it before it is read.
  std::string why;
  if (!log_path.empty() && !halvex::log_set_file(log_path, &why)) {
    halvex::log_line(halvex::LOG_ERROR, why.c_str());
    return 2;
  }
  halvex::run_output_add(log_path, "--log");
  halvex::run_output_add(options.html_path, "--html");
  options.program_path = program_path;
  const bool svg_ready = options.svg_dir.empty() || halvex::make_svg_folder(options.svg_dir);
  int status = halvex::run_streams_finish(svg_ready ? halvex::run_program(text, options) : 2);
  if (!halvex::log_finish_file(&why)) {
    halvex::log_line(halvex::LOG_ERROR, why.c_str());
    status = 2;
  }
  return status;
}
