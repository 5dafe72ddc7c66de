// The program runner: reads a program text of host statements (options,
// %let, libname) and procedure steps, and runs them in order.
#pragma once
#include <string>
#include <vector>

namespace halvex {

// One statement of a program text, with the line it starts on.
struct ProgramStatement {
  std::string text;  // without the ending ';'
  int line = 0;      // 1-based line of its first character
};

// Splits a program into statements at ';' outside quotes and comments
// (/* ... */ and statements that begin with '*'). Returns false with *error
// ("line N: ...") for an unterminated quote or comment.
bool split_statements(const std::string& program, std::vector<ProgramStatement>* out, std::string* error);

struct RunOptions {
  std::string program_path;  // for messages and the WORK default
  std::string work_dir;      // WORK library folder (default: the program's folder)
  std::string html_path;     // HTML report, or empty
};

// Runs a program text. Returns the exit status: 0 all well, 1 warnings,
// 2 errors.
int run_program(const std::string& program, const RunOptions& options);

// Runs one procedure step (its statement texts, from PROC to RUN) and returns
// its return code. Used by run_program and by tests.
int run_procedure_step(const std::string& procedure, const std::string& step_text, int first_line);

}  // namespace halvex
