// Where the host finds the modules it loads by name: the folder that holds
// the host library itself (the build's lib/ folder), never the current
// directory or the loader's search path.
#pragma once
#include <string>

namespace halvex {

std::string library_dir();
// Absolute path of lib<name>.so in the library folder.
std::string library_path(const std::string& name);
// Loads lib<name>.so by absolute path; null (with *error set) on failure.
void* load_library(const std::string& name, std::string* error);

}  // namespace halvex
