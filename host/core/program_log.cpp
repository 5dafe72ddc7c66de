// The runner's additions to the log and the report; see program_log.h.
#include "host/core/program_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/core/log.h"
#include "host/core/runner_hooks.h"
#include "host/core/session.h"

namespace halvex {

ProgramEcho::ProgramEcho(std::string_view program) {
  size_t start = 0;
  while (start <= program.size()) {
    size_t end = program.find('\n', start);
    if (end == std::string_view::npos) end = program.size();
    std::string line(program.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

void ProgramEcho::through(int line) {
  const int last = std::min<int>(line, static_cast<int>(lines_.size()));
  for (; echoed_ < last; ++echoed_) {
    char number[16];
    std::snprintf(number, sizeof number, "%-6d", echoed_ + 1);
    log_line(LOG_PLAIN, (number + lines_[static_cast<size_t>(echoed_)]).c_str());
  }
}

int statement_last_line(const ProgramStatement& s) {
  int line = s.line;
  for (char c : s.text) line += c == '\n';
  return line;
}

namespace {

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Options the host and the procedure read, with "=" when they take a value.
constexpr const char* kKnownOptions[] = {"CPUCOUNT=", "DEBUG=", "ENCODING=", "THREADS", "VALIDVARNAME="};

std::vector<std::string> g_step_errors;  // ERROR lines of the running step
void gather_errors(int cls, const char* text) {
  if (cls == LOG_ERROR) g_step_errors.push_back(std::string("ERROR: ") + text);
}

}  // namespace

std::string substitute_macros(const std::string& text, std::vector<std::string>* undefined, size_t most,
                              bool* too_long) {
  std::string out;
  out.reserve(std::min(text.size(), most));
  bool in_single = false;
  if (too_long) *too_long = false;
  for (size_t i = 0; i < text.size();) {
    if (out.size() > most) {
      if (too_long) *too_long = true;
      break;
    }
    const char c = text[i];
    if (c == '\'') in_single = !in_single;
    if (in_single || c != '&') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      i += 2;
      continue;
    }
    if (i + 1 >= text.size() || !name_start(text[i + 1])) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && name_char(text[j])) ++j;
    const std::string name = text.substr(i + 1, j - i - 1);
    const char* value = macro_get(name);
    if (value == nullptr) {
      if (undefined) undefined->push_back(name);
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    if (std::strlen(value) > most - std::min(most, out.size())) {
      if (too_long) *too_long = true;
      break;
    }
    out += value;
    i = (j < text.size() && text[j] == '.') ? j + 1 : j;
  }
  return out;
}

bool option_is_known(const std::string& name) {
  if (name.find('.') != std::string::npos) return true;
  for (const char* k : kKnownOptions) {
    std::string bare(k);
    if (bare.back() == '=') bare.pop_back();
    if (name == bare) return true;
  }
  return false;
}

std::string known_options_text() {
  std::string out;
  for (const char* k : kKnownOptions) out += (out.empty() ? "" : ", ") + std::string(k);
  return out;
}

void step_report_begin(int number, const std::string& procedure, const std::string& where) {
  const std::string label = "Step " + std::to_string(number) + ": PROC " + procedure + " (" + where + ")";
  log_line(LOG_NOTE, (label + " begins.").c_str());
  g_step_errors.clear();
  log_set_observer(gather_errors);
  runner_step_output_begin(label);
}

void step_report_end() {
  log_set_observer(nullptr);
  runner_step_output_end(g_step_errors);
  g_step_errors.clear();
}

}  // namespace halvex
