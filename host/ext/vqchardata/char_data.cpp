// The `vqchardata` extension: answers whether a UTF-16 unit belongs to a set
// of character classes, by binary search of the generated class runs.
#include <algorithm>

#include "host/ext/vqchardata/char_class_table.h"
#include "hostif/ext/vqchardata.h"

namespace {

uint32_t class_bits_of(char16_t unit) {
  const CharClassRun* begin = kCharClassRuns;
  const CharClassRun* end = kCharClassRuns + kCharClassRunCount;
  // The last run that starts at or before the unit.
  const CharClassRun* run =
      std::upper_bound(begin, end, unit, [](char16_t u, const CharClassRun& r) { return u < r.first; });
  if (run == begin) return 0;
  --run;
  return unit <= run->last ? run->bits : 0;
}

int has_class(NlsService*, char16_t unit, uint32_t mask) { return (class_bits_of(unit) & mask) != 0 ? 1 : 0; }

}  // namespace

// One handle per load; the framework fills its framework words and calls
// vqext_release when the handle is released.
extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqchardata(ExtensionKernel*) {
  auto* handle = new VqCharData{{nullptr, nullptr}, sizeof(VqCharData), has_class};
  return &handle->base;
}

extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* handle) {
  delete reinterpret_cast<VqCharData*>(handle);
}
