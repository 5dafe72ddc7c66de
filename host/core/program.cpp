// The program runner. Host statements take effect at once; a procedure step
// runs from its PROC statement up to RUN, QUIT, the next PROC or the end of
// the program.
#include "host/core/program.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/core/log.h"
#include "host/core/procedure_loader.h"
#include "host/core/program_log.h"
#include "host/core/runner_hooks.h"
#include "host/core/session.h"
#include "hostif/services/runtime_services.h"

namespace halvex {

namespace {

// The longest value a %let may give a macro variable, in bytes, and the most
// that the values put into one statement may add to its text: a value that
// doubles from %let to %let stops here with an ERROR, not at the end of the
// memory.
constexpr size_t kMaxMacroValue = 65534;
constexpr size_t kMaxMacroGrowth = size_t{16} << 20;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// First word of a statement (letters, digits, '_', '%'), upper-cased.
std::string first_word(const std::string& s, size_t* end = nullptr) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  size_t a = i;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '%')) ++i;
  if (end) *end = i;
  return upper(s.substr(a, i - a));
}

// A message ends with exactly one period, whether or not the reason it
// carries brought its own.
std::string sentence(std::string text) {
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

std::string where(const RunOptions& o, int line) {
  return (o.program_path.empty() ? std::string("program") : o.program_path) + ", line " + std::to_string(line);
}

// The value CPUCOUNT=text sets: a number of CPUs from 1 (a fraction is cut
// off where it is read) up to HOST_MAX_CPUCOUNT, to which a larger one is
// lowered with a warning. Empty, with a warning, when the text is no such
// number: the option keeps its value.
std::string checked_cpucount(const std::string& text, std::vector<std::string>* warnings) {
  const char* now = option_text("CPUCOUNT");
  const std::string keeps = std::string("; CPUCOUNT stays ") + (now ? now : "1") + ".";
  char* end = nullptr;
  const double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || std::isnan(v)) {
    warnings->push_back("CPUCOUNT=" + text + " is not a number of CPUs" + keeps);
    return "";
  }
  if (!(v >= 1)) {
    warnings->push_back("CPUCOUNT=" + text + " is below 1" + keeps);
    return "";
  }
  if (v > HOST_MAX_CPUCOUNT) {
    const std::string most = std::to_string(HOST_MAX_CPUCOUNT);
    warnings->push_back("CPUCOUNT=" + text + " is above " + most + "; CPUCOUNT " + most + " is used.");
    return most;
  }
  return text;
}

// options NAME=VALUE NAME ...;  (a bare NOxxx switches xxx off). Names that
// nothing reads are set all the same and listed in *unknown; values the host
// refuses or changes add a line to *warnings.
bool run_options(const std::string& rest, std::string* error, std::vector<std::string>* unknown,
                 std::vector<std::string>* warnings) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i >= rest.size()) break;
    size_t a = i;
    while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i])) && rest[i] != '=') ++i;
    std::string name = rest.substr(a, i - a);
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i < rest.size() && rest[i] == '=') {
      ++i;
      while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
      std::string value;
      if (i < rest.size() && (rest[i] == '\'' || rest[i] == '"')) {
        char q = rest[i++];
        size_t b = i;
        while (i < rest.size() && rest[i] != q) ++i;
        value = rest.substr(b, i - b);
        if (i < rest.size()) ++i;
      } else {
        size_t b = i;
        while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        value = rest.substr(b, i - b);
      }
      if (name.empty()) {
        *error = "an option value has no option name";
        return false;
      }
      if (upper(name) == "CPUCOUNT") {
        value = checked_cpucount(value, warnings);
        if (value.empty()) continue;
      }
      option_set(name, value);
      if (!option_is_known(upper(name))) unknown->push_back(upper(name));
    } else {
      std::string u = upper(name);
      const bool off = u.size() > 2 && u.rfind("NO", 0) == 0;
      if (off) option_set(u.substr(2), "0");
      else option_set(u, "1");
      if (!option_is_known(u) && !(off && option_is_known(u.substr(2)))) unknown->push_back(u);
    }
  }
  return true;
}

// %let name = value;
bool run_let(const std::string& rest, std::string* error) {
  size_t eq = rest.find('=');
  if (eq == std::string::npos) {
    *error = "%LET needs name=value";
    return false;
  }
  std::string name = trim(rest.substr(0, eq));
  if (name.empty()) {
    *error = "%LET has no macro-variable name";
    return false;
  }
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      *error = "\"" + name + "\" is not a valid macro-variable name";
      return false;
    }
  }
  std::string value = trim(rest.substr(eq + 1));
  if (value.size() > kMaxMacroValue) {
    *error = "%LET " + upper(name) + ": the value is " + std::to_string(value.size()) +
             " bytes long; a macro value may hold at most " + std::to_string(kMaxMacroValue) + ", and " + upper(name) +
             " keeps its value";
    return false;
  }
  macro_set(name, value);
  return true;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// libname lib 'folder';
bool run_libname(const std::string& rest, const RunOptions& o, std::string* error) {
  std::string r = trim(rest);
  size_t sp = 0;
  while (sp < r.size() && !std::isspace(static_cast<unsigned char>(r[sp]))) ++sp;
  std::string lib = r.substr(0, sp);
  std::string folder = trim(r.substr(sp));
  if (lib.empty() || folder.size() < 2 || (folder[0] != '\'' && folder[0] != '"') || folder.back() != folder[0]) {
    *error = "LIBNAME needs a library name and a quoted folder";
    return false;
  }
  folder = folder.substr(1, folder.size() - 2);
  if (!folder.empty() && folder[0] != '/') {
    // Relative folders are relative to the program's folder (as quoted
    // data-set paths are), whatever --work names.
    folder = folder_of(o.program_path) + "/" + folder;
  }
  for (char c : lib) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || lib.size() > 8) {
      *error = "\"" + lib + "\" is not a valid library name";
      return false;
    }
  }
  return runner_assign_library(upper(lib), folder, error) == 0;
}

}  // namespace

bool split_statements(const std::string& p, std::vector<ProgramStatement>* out, std::string* error) {
  int line = 1;
  size_t i = 0;
  while (i < p.size()) {
    // Skip blanks and block comments between statements: a statement
    // starts at its first word.
    for (;;) {
      while (i < p.size() && std::isspace(static_cast<unsigned char>(p[i]))) {
        if (p[i] == '\n') ++line;
        ++i;
      }
      if (i + 1 >= p.size() || p[i] != '/' || p[i + 1] != '*') break;
      const size_t close = p.find("*/", i + 2);
      if (close == std::string::npos) {
        *error = "line " + std::to_string(line) + ": a comment is not closed";
        return false;
      }
      for (size_t k = i; k < close; ++k)
        if (p[k] == '\n') ++line;
      i = close + 2;
    }
    if (i >= p.size()) break;
    int start_line = line;
    const size_t line_start = p.rfind('\n', i);
    const int start_column = static_cast<int>(line_start == std::string::npos ? i + 1 : i - line_start);
    bool comment_statement = p[i] == '*';
    std::string text;
    char quote = 0;
    bool ended = false;
    while (i < p.size()) {
      char c = p[i];
      if (quote) {
        text += c;
        if (c == '\n') ++line;
        if (c == quote) quote = 0;
        ++i;
        continue;
      }
      if (!comment_statement && c == '/' && i + 1 < p.size() && p[i + 1] == '*') {
        size_t close = p.find("*/", i + 2);
        if (close == std::string::npos) {
          *error = "line " + std::to_string(line) + ": a comment is not closed";
          return false;
        }
        // Blanked in place: what follows keeps its line and column.
        for (size_t k = i; k < close + 2; ++k) {
          if (p[k] == '\n') ++line;
          text += p[k] == '\n' ? '\n' : ' ';
        }
        i = close + 2;
        continue;
      }
      if (c == ';') {
        ++i;
        ended = true;
        break;
      }
      if (!comment_statement && (c == '\'' || c == '"')) quote = c;
      if (c == '\n') ++line;
      text += c;
      ++i;
    }
    if (quote) {
      *error = "line " + std::to_string(start_line) + ": a quoted string is not closed";
      return false;
    }
    if (!ended && !trim(text).empty() && !comment_statement) {
      *error = "line " + std::to_string(start_line) + ": the last statement has no ending semicolon";
      return false;
    }
    if (!comment_statement && !trim(text).empty()) out->push_back({text, start_line, start_column});
  }
  return true;
}

int run_procedure_step(const std::string& procedure, const std::string& step_text, int first_line) {
  LoadedProcedure proc;
  std::string error;
  // Procedure names map to their modules.
  std::string module = upper(procedure) == "CENSURV" ? "survproc" : "";
  if (module.empty()) {
    log_line(LOG_ERROR,
             ("Procedure " + upper(procedure) + " not found; the procedure this host runs is CENSURV.").c_str());
    return STEP_RC_INVALID;
  }
  if (!load_procedure_module(module, &proc, &error)) {
    log_line(LOG_ERROR, error.c_str());
    return STEP_RC_NO_EXTENSION;
  }
  step_begin();
  runner_set_step_text(step_text.data(), step_text.size(), first_line);
  try {
    proc.main(host_instance());
  } catch (const StepUnwind& u) {
    // The step ended early through the step-exit service; its code is kept.
    (void)u;
  } catch (const std::exception& e) {
    log_line(LOG_ERROR, (std::string("Internal error in procedure ") + upper(procedure) + ": " + e.what()).c_str());
    step_raise(STEP_RC_INTERNAL);
  }
  int code = step_end();
  return code;
}

int run_program(const std::string& text, const RunOptions& options) {
  RunOptions o = options;
  if (o.work_dir.empty()) o.work_dir = folder_of(o.program_path);
  // A byte-order mark, as some editors save UTF-8, is no part of the program.
  const std::string program = text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
  std::vector<ProgramStatement> statements;
  std::string error;
  // A NUL byte would end every message that quotes its statement there.
  if (const size_t nul = program.find('\0'); nul != std::string::npos) {
    const int line = 1 + static_cast<int>(std::count(program.begin(), program.begin() + static_cast<long>(nul), '\n'));
    log_line(LOG_ERROR,
             (where(o, line) + ": the line holds a NUL byte (a binary file?); the program is not run.").c_str());
    return 2;
  }
  if (!split_statements(program, &statements, &error)) {
    log_line(LOG_ERROR, sentence((o.program_path.empty() ? "program" : o.program_path) + ", " + error).c_str());
    return 2;
  }
  if (statements.empty()) {
    log_line(LOG_ERROR, ((o.program_path.empty() ? "program" : o.program_path) +
                         ": the program is empty; there is nothing to run.")
                            .c_str());
    return 2;
  }
  runner_set_work_dir(o.work_dir);
  runner_set_path_folder(folder_of(o.program_path));
  runner_set_program_name(o.program_path);
  runner_set_svg_dir(o.svg_dir);
  runner_output_begin(o.html_path, o.program_path);
  log_reset_counts();
  int worst = 0;
  int steps = 0;
  ProgramEcho echo(program);
  // %let values go into a statement when it runs, so that a %let counts
  // from where it stands.
  auto resolve = [&](ProgramStatement& st) {
    std::vector<std::string> undefined;
    bool too_long = false;
    std::string text = substitute_macros(st.text, &undefined, st.text.size() + kMaxMacroGrowth, &too_long);
    if (too_long) {
      log_line(LOG_ERROR, (where(o, st.line) + ": the macro values put into this " + first_word(st.text) +
                           " statement would make it longer than " + std::to_string(st.text.size() + kMaxMacroGrowth) +
                           " bytes; the statement is not run.")
                              .c_str());
      return false;
    }
    st.text = std::move(text);
    for (const std::string& n : undefined)
      log_line(LOG_WARNING, (where(o, st.line) + ": the macro variable " + upper(n) + " has no value; &" + n +
                             " is left as written.")
                                .c_str());
    return true;
  };
  size_t i = 0;
  while (i < statements.size()) {
    if (first_word(statements[i].text) != "PROC") {
      echo.through(statement_last_line(statements[i]));
      if (!resolve(statements[i])) {
        worst = std::max(worst, 2);
        ++i;
        continue;
      }
    }
    const ProgramStatement& s = statements[i];
    size_t end = 0;
    std::string word = first_word(s.text, &end);
    std::string rest = s.text.substr(end);
    error.clear();
    if (word == "OPTIONS" || word == "OPTION") {
      std::vector<std::string> unknown, warnings;
      const bool ok = run_options(rest, &error, &unknown, &warnings);
      for (const std::string& w : warnings) log_line(LOG_WARNING, sentence(where(o, s.line) + ": " + w).c_str());
      if (!ok) {
        log_line(LOG_ERROR, sentence(where(o, s.line) + ": " + error).c_str());
        worst = std::max(worst, 2);
      }
      for (const std::string& n : unknown)
        log_line(LOG_WARNING, (where(o, s.line) + ": " + n +
                               " is not an option that anything reads; known options: " + known_options_text() + ".")
                                  .c_str());
      if (!unknown.empty()) worst = std::max(worst, 1);
      ++i;
    } else if (word == "%LET") {
      if (!run_let(rest, &error)) {
        log_line(LOG_ERROR, sentence(where(o, s.line) + ": " + error).c_str());
        worst = std::max(worst, 2);
      }
      ++i;
    } else if (word == "LIBNAME") {
      if (!run_libname(rest, o, &error)) {
        log_line(LOG_ERROR, sentence(where(o, s.line) + ": " + error).c_str());
        worst = std::max(worst, 2);
      }
      ++i;
    } else if (word == "PROC") {
      std::string procname = first_word(rest);
      // The step: this statement up to RUN or QUIT (included), the next PROC
      // or the end of the program.
      size_t j = i + 1;
      for (; j < statements.size(); ++j) {
        std::string w = first_word(statements[j].text);
        if (w == "PROC" || w == "OPTIONS" || w == "OPTION" || w == "%LET" || w == "LIBNAME") break;
        if (w == "RUN" || w == "QUIT") {
          ++j;
          break;
        }
      }
      echo.through(statement_last_line(statements[j - 1]));
      bool resolved = true;
      for (size_t k = i; k < j && resolved; ++k) resolved = resolve(statements[k]);
      if (!resolved) {
        worst = std::max(worst, 2);
        i = j;
        continue;
      }
      const std::string step_text = step_source(statements, i, j);
      step_report_begin(++steps, upper(procname), where(o, s.line));
      int code = run_procedure_step(procname, step_text, s.line);
      log_printf("%%3zThe %s procedure step ended with return code %d.", upper(procname).c_str(), code);
      step_report_end();
      worst = std::max(worst, exit_status_for_code(code));
      i = j;
    } else if (word == "RUN" || word == "QUIT") {
      ++i;  // a stray RUN between steps does nothing
    } else {
      log_line(LOG_ERROR, (where(o, s.line) + ": " + (word.empty() ? "\"" + trim(s.text).substr(0, 40) + "\"" : word) +
                           " is not a statement of the program; expected one of: OPTIONS, %LET, LIBNAME or PROC.")
                              .c_str());
      worst = std::max(worst, 2);
      ++i;
    }
  }
  if (runner_output_end() != 0) worst = std::max(worst, 2);
  // A WARNING or ERROR line counts even when no step code came with it.
  return std::max(worst, exit_status_for_log());
}

}  // namespace halvex
