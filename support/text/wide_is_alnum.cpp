// wide_is_alnum: whether a UTF-16 unit is a letter or a decimal digit.
#include <algorithm>
#include <atomic>

#include "hostif/ext/vqchardata.h"
#include "support/host/host_access_nls.h"
#include "support/text/wide_tables.h"
#include "support/text/wide_text.h"

namespace {

constexpr char kCharDataName[] = "vqchardata";

bool in_ranges(const WideRange* ranges, int32_t count, char16_t unit) {
  // The last range that starts at or before the unit.
  const WideRange* end = ranges + count;
  const WideRange* r = std::upper_bound(ranges, end, unit, [](char16_t u, const WideRange& w) { return u < w.first; });
  return r != ranges && unit <= (r - 1)->last;
}

int builtin_is_alnum(char16_t unit) {
  return in_ranges(kWideLetterRanges, kWideLetterRangeCount, unit) ||
                 in_ranges(kWideDigitRanges, kWideDigitRangeCount, unit)
             ? 1
             : 0;
}

// The service's character data, loaded on first use and kept in the service.
// Two threads may race on the first use: the loser releases its copy.
VqCharData* char_data(NlsService* nls) {
  std::atomic_ref<ExtensionHandle*> slot(nls->chardata);
  ExtensionHandle* handle = slot.load(std::memory_order_acquire);
  if (handle == nullptr) {
    ExtensionHandle* loaded = nls->ops->load_chardata(nls, kCharDataName);
    if (loaded == nullptr) return nullptr;
    if (slot.compare_exchange_strong(handle, loaded, std::memory_order_acq_rel)) {
      handle = loaded;
    } else if (loaded != handle && loaded->release != nullptr) {
      loaded->release(loaded);
    }
  }
  return reinterpret_cast<VqCharData*>(handle);
}

}  // namespace

int wide_is_alnum(char16_t unit) {
  NlsService* nls = kernel_nls_service();
  if (nls == nullptr) return builtin_is_alnum(unit);
  if (unit < 128) return (kAsciiClassTable[unit] & CHAR_CLASS_ALNUM) != 0 ? 1 : 0;
  VqCharData* data = char_data(nls);
  // A session whose character data cannot be loaded still gets an answer.
  if (data == nullptr) return builtin_is_alnum(unit);
  return data->has_class(nls, unit, CHAR_CLASS_ALNUM);
}
