// compare_names_nocase: names (variables, options, effects) compare without
// regard to case, through the host's upper-case table or its collation.
#include <cctype>

#include "support/host/host_access.h"
#include "support/host/host_access_nls.h"
#include "support/text/padded_tail.h"
#include "support/text/padded_text.h"

namespace {

// The session asks for collation-aware name comparison (and the host can
// give it: without table 4 the upper-case table still compares the names).
bool nls_collation_on() {
  const NlsInfo* nls = g_host != nullptr ? g_host->nls : nullptr;
  return nls != nullptr && nls->text_service != nullptr && nls->text_service->collation != 0 && host_has_nls_compare();
}

}  // namespace

int compare_names_nocase(const char* a, int la, const char* b, int lb, void* context) {
  if (nls_collation_on()) return host_nls_compare(a, la, b, lb, context);
  if (a == nullptr || la < 0) la = 0;
  if (b == nullptr || lb < 0) lb = 0;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const uint8_t* upper = g_host != nullptr ? g_host->upcase_table : nullptr;
  const int common = la < lb ? la : lb;
  for (int i = 0; i < common; ++i) {
    // Without a session table, ASCII letters still compare without case.
    const int ca = upper != nullptr ? upper[ua[i]] : std::toupper(ua[i]);
    const int cb = upper != nullptr ? upper[ub[i]] : std::toupper(ub[i]);
    if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
  }
  if (la == lb) return 0;
  return la > lb ? padded_detail::compare_tail(ua, common, la, true)
                 : padded_detail::compare_tail(ub, common, lb, false);
}
