// What the program runner adds to the log and the report around the
// statements it runs: the program's lines echoed as they run, %let values
// put in for &name, the host options it knows, and the marks and report
// section of each procedure step.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/core/program.h"

namespace halvex {

// Echoes a program's lines into the log, each once, in order.
class ProgramEcho {
 public:
  explicit ProgramEcho(std::string_view program);
  // Echoes every line not echoed yet up to and with `line` (from 1).
  void through(int line);

 private:
  std::vector<std::string> lines_;  // the program's lines, without line ends
  int echoed_ = 0;                  // lines echoed so far
};

// The line on which a statement's text ends (its ';' stands there or after).
int statement_last_line(const ProgramStatement& s);

// `text` with every &name (optionally ended by '.') replaced by the value of
// the macro variable `name`; "&&" stands for "&". Not inside single quotes.
// A name without a value stays as written and is added to *undefined.
// When the result would be longer than `most` bytes, it stops there and sets
// *too_long (values that grow from statement to statement never exhaust
// the memory).
std::string substitute_macros(const std::string& text, std::vector<std::string>* undefined,
                              size_t most = std::string::npos, bool* too_long = nullptr);

// True for an option the host or the procedure reads (upper case, without a
// leading "NO"); a dotted name is a setting of the host's own parts.
bool option_is_known(const std::string& name);
// "CPUCOUNT=, DEBUG=, ...": the known options, for a message.
std::string known_options_text();

// Marks the start of procedure step `number` in the log, opens its section
// of the report, and gathers the ERROR lines it logs until step_report_end,
// which closes the section with them.
void step_report_begin(int number, const std::string& procedure, const std::string& where);
void step_report_end();

}  // namespace halvex
