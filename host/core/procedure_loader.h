// Loads a procedure module by name and finds its main routine through the
// records its entry point returns.
#pragma once
#include <string>

namespace halvex {

typedef int (*ProcedureMain)(void* host_argument);

struct LoadedProcedure {
  void* library = nullptr;       // the module's library handle
  ProcedureMain main = nullptr;  // calls the main routine of its procedure table (out of memory: a step exit)
  std::string name;              // module name from its procedure table
};

// Calls a module's main routine. An allocation that fails in the module, or
// in a host service it calls, ends the step as out of memory: "Insufficient
// memory" and a step exit with STEP_RC_NO_MEMORY (thrown to the step's
// boundary), not an internal error of the module.
int call_procedure_main(ProcedureMain main, void* host_argument);

// Loads lib<module>.so, calls its pmx_main once with the HostInstance and
// reads the image-information record and procedure table. Returns false
// with *error set when any of it is missing or malformed.
bool load_procedure_module(const std::string& module, LoadedProcedure* out, std::string* error);

}  // namespace halvex
