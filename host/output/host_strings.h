// Host string objects (text services, table 320): texts that the module
// hands to output objects in properties of type 66. They live until the end
// of the program run's output (output_system_end).
#pragma once
#include <cstdint>
#include <string>

#include "hostif/services/text_services.h"

namespace halvex {

// The text of a host string; null when `s` is not a live host string.
const std::string* host_string_text(const void* s);
// A new host string (the host's own use, e.g. tests and column cells).
HostString* make_host_string(std::string text);
// Frees every host string (end of the program run's output).
void host_strings_clear();

}  // namespace halvex
