// The host's extension framework: the ExtensionKernel handed to both
// deliverables, with its pools, journals, events, threads, options,
// extension loading and national-language service.
#pragma once
#include <string>
#include <vector>

#include "hostif/extension_kernel.h"

namespace halvex {

ExtensionKernel* extension_kernel();

// Loads an extension by its plain name (lib<name>.so in the library folder)
// and returns its object with the framework words filled, or null (the
// reason is logged by the caller; *error gets it).
ExtensionHandle* load_extension_by_name(const char* name, std::string* error = nullptr);

// The national-language service of the session (null when it has none).
// Provided by host/core/nls_service.cpp.
NlsService* nls_service();
// Turns the national-language service off or on (tests of the fallbacks).
void kernel_set_nls_enabled(bool on);

// Entries of a journal as (severity, text), for tests.
std::vector<std::pair<int, std::u16string>> journal_entries(Journal* journal);

}  // namespace halvex
