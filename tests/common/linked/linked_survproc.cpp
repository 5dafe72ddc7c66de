// The test program carries its own copy of survproc (its objects are linked
// in, so that tests reach the internals). Registered with the host before
// main, so that a step the host runs calls this copy, not a second one loaded
// from the library folder with globals of its own.
#include "host/core/library_dir.h"
#include "procedure/module_entry.h"
#include "support/portable/fp_raise.h"

namespace {
const bool registered = [] {
  halvex::register_linked_module("survproc",
                                 {
                                     {"pmx_main", reinterpret_cast<void*>(&pmx_main)},
                                     {"fp_raise_set_handler", reinterpret_cast<void*>(&fp_raise_set_handler)},
                                 });
  return true;
}();
}  // namespace
