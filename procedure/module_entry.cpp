// The module entry point and the two records that lead the host to
// run_procedure.
#include "procedure/module_entry.h"

#include "support/host/host_access.h"

namespace {

int returns_one() { return 1; }
int returns_one_too() { return 1; }

const ProcedureTable kProcedureTable = {
    0,
    0xFFFF,
    1024,
    1024,
    "survproc",
    run_procedure,
    3,
    0x0001,
    0x0001,
    15,
    returns_one,
    reinterpret_cast<void*>(&host_support_entry),
    returns_one_too,
    3,
};

const char kBuildText[] = "survproc interval-censored survival";
const char kBuildDate[] = "2026-12";

ImageInformation make_image() {
  ImageInformation i{};
  const char marker[] = "survproc build";
  for (size_t k = 0; k < sizeof marker - 1 && k < sizeof i.marker; ++k) i.marker[k] = marker[k];
  i.magic = 0xB0BDEBED;
  i.eight = 8;
  const char version[] = "1.0 2026-12";
  for (size_t k = 0; k < sizeof version - 1; ++k) i.version_and_date[k] = version[k];
  i.build_text = kBuildText;
  i.short_text[0] = 'S';
  i.short_text[1] = 'P';
  i.procedure = &kProcedureTable;
  i.zero = 0;
  i.further[0] = kBuildDate;
  i.further[1] = nullptr;
  return i;
}

ImageInformation g_image = make_image();

}  // namespace

extern "C" const ImageInformation* pmx_main(HostInstance* host, void* module) {
  module_globals_set(host, module);
  g_image.self_at_0x70 = reinterpret_cast<const char*>(&g_image) + 0x70;
  return &g_image;
}
