// The host's output system, as the rest of the host drives it: one output
// per program run, written as a text listing to a stream while the step
// runs, and as one self-contained HTML report written when the run ends.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "hostif/services/output_services.h"
#include "hostif/services/text_services.h"

namespace halvex {

// Starts the output of a program run: the listing goes to `listing`; the
// HTML report (when a path is given) is written by output_system_end.
void output_system_begin(std::ostream& listing, const char* html_path_or_null);
// Ends the run's output: closes what is still open and writes the HTML
// report atomically (a temporary file, then a rename). Returns 0, or -1 when
// the report could not be written (the reason goes to the log).
int output_system_end();

// The program whose output this is (its path; "" for none): the HTML
// report's page is named after its file. Call after output_system_begin.
void output_set_program_name(const std::string& program_path);

// Also write every graph as its own SVG file into `folder` ("" stops it).
void output_set_svg_dir(const std::string& folder);

// A procedure step's part of the output: its section begins with `label`
// and ends with the ERROR lines the step logged (the HTML report shows them).
void output_step_begin(const std::string& label);
void output_step_end(const std::vector<std::string>& errors);

// Procedure title and BY line: shown above the next output.
void output_set_title(const char* title);
void output_set_by_line(const char* by_line);

// Service tables 326 and 320 that the host instance installs.
const OutputServices* output_services();
const TextServices* text_services();

// Reports a negative output status in the log (RuntimeServices::report_status):
// the status and, when the output system caused it, what went wrong.
void output_report_status(int flags, int status);

// How the output system reads a host variable-information entry (property
// 2224 of a column): the data-set layer installs a reader; without one the
// column is named by its dynamic variable "StrVarLab".
struct VariableInfoView {
  std::string name;   // the variable's name
  std::string label;  // its label, or empty
  bool numeric;       // true for a numeric variable
};
typedef bool (*VariableInfoReader)(const void* entry, VariableInfoView* out);
void output_set_variable_info_reader(VariableInfoReader reader);

}  // namespace halvex
