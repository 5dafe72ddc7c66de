// What the program runner needs of the data, output and parser parts of
// the host. Each part defines its hook (host/core/runner_glue.cpp and
// host/parser/runner_step_text.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace halvex {

// WORK library folder and libname assignments of the data-set services.
void runner_set_work_dir(const std::string& folder);
// The folder that relative quoted data-set paths are read from.
void runner_set_path_folder(const std::string& folder);
// 0, or non-zero with *error set when the folder does not exist.
int runner_assign_library(const std::string& libref, const std::string& folder, std::string* error);

// The text of the procedure step that the statement parser will read.
void runner_set_step_text(const char* text, size_t length, int first_line);
// The program file whose steps follow, for the parser's messages.
void runner_set_program_name(const std::string& path);

// Output system around a program run: listing to standard output, the HTML
// report written at the end when a path is given, its page named after the
// program's file.
void runner_output_begin(const std::string& html_path, const std::string& program_path);
int runner_output_end();
// A BY line or title for the listing is set by the output part itself.
// A procedure step's section of the output, and the ERROR lines it logged.
void runner_step_output_begin(const std::string& label);
void runner_step_output_end(const std::vector<std::string>& errors);
// Every graph also as its own SVG file in `folder` ("" for none).
void runner_set_svg_dir(const std::string& folder);

}  // namespace halvex
