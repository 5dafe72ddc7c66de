// The test program carries its own copy of vqnpmle: registered with the host
// before main, so that the instances the host's kernel creates are those of
// the copy the test drives directly (one kernel, one set of globals).
#include "host/core/library_dir.h"
#include "public/npmle_api.h"
#include "support/portable/fp_raise.h"

extern "C" void vqext_release(ExtensionHandle* self);

namespace {
const bool registered = [] {
  halvex::register_linked_module("vqnpmle",
                                 {
                                     {"vqextent", reinterpret_cast<void*>(&vqextent)},
                                     {"vqextver", reinterpret_cast<void*>(&vqextver)},
                                     {"vqnpmle", reinterpret_cast<void*>(&vqnpmle)},
                                     {"vqext_release", reinterpret_cast<void*>(&vqext_release)},
                                     {"fp_raise_set_handler", reinterpret_cast<void*>(&fp_raise_set_handler)},
                                 });
  return true;
}();
}  // namespace
