// The module's image-information record leads, at offset 0x70, to its
// procedure table; the table holds the module name at 0x0C and the main
// routine at 0x18. The host reads both records by offset, as a host reads a
// record it did not compile.
#include "host/core/procedure_loader.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "host/core/library_dir.h"
#include "host/core/log.h"
#include "host/core/session.h"

// The image-information record a procedure module's entry point returns.
struct ImageInformation;

namespace halvex {
namespace {

constexpr uint32_t kImageMagic = 0xB0BDEBED;

template <class T>
T read_at(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
  return v;
}

// The main routine of the module loaded last: the host calls it through
// run_module_main.
ProcedureMain g_module_main = nullptr;

int run_module_main(void* host_argument) { return call_procedure_main(g_module_main, host_argument); }

}  // namespace

int call_procedure_main(ProcedureMain main, void* host_argument) {
  try {
    return main(host_argument);
  } catch (const std::bad_alloc&) {
    log_line(LOG_ERROR, "Insufficient memory: the procedure step cannot go on.");
    return step_exit(STEP_RC_NO_MEMORY, 0);
  }
}

bool load_procedure_module(const std::string& module, LoadedProcedure* out, std::string* error) {
  // A module is loaded and its entry point called once per session.
  static std::map<std::string, LoadedProcedure> loaded;
  auto it = loaded.find(module);
  if (it != loaded.end()) {
    g_module_main = it->second.main;
    *out = it->second;
    out->main = run_module_main;
    return true;
  }
  std::string err;
  void* lib = load_library(module, &err);
  if (!lib) {
    *error = "cannot load the procedure module " + module + ": " + err;
    return false;
  }
  // The entry point's exact type: a call through any other function type is
  // undefined. Its record is read by offset, so it stays incomplete here.
  using Entry = const ImageInformation* (*)(HostInstance*, void*);
  auto entry = reinterpret_cast<Entry>(module_symbol(lib, "pmx_main"));
  if (!entry) {
    *error = "the module " + module + " has no entry point pmx_main";
    return false;
  }
  const void* image = entry(host_instance(), lib);
  if (!image || read_at<uint32_t>(image, 0x18) != kImageMagic) {
    *error = "the module " + module + " returned no valid image information";
    return false;
  }
  const void* self = read_at<const void*>(image, 0x58);
  if (self != static_cast<const char*>(image) + 0x70) {
    *error = "the image information of " + module + " is malformed";
    return false;
  }
  const void* table = read_at<const void*>(image, 0x70);
  if (!table || read_at<uint16_t>(table, 0x02) != 0xFFFF) {
    *error = "the module " + module + " has no valid procedure table";
    return false;
  }
  char name[13] = {};
  std::memcpy(name, static_cast<const char*>(table) + 0x0C, 12);
  LoadedProcedure p;
  p.library = lib;
  p.name = name;
  p.main = read_at<ProcedureMain>(table, 0x18);
  if (!p.main) {
    *error = "the procedure table of " + module + " has no main routine";
    return false;
  }
  loaded[module] = p;
  g_module_main = p.main;
  *out = p;
  out->main = run_module_main;
  return true;
}

}  // namespace halvex
