// compare_padded: byte-wise comparison of two blank-padded texts.
#include "support/text/padded_tail.h"
#include "support/text/padded_text.h"

int compare_padded(const char* a, int la, const char* b, int lb) {
  if (a == nullptr || la < 0) la = 0;
  if (b == nullptr || lb < 0) lb = 0;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const int common = la < lb ? la : lb;
  for (int i = 0; i < common; ++i) {
    if (ua[i] != ub[i]) return ua[i] < ub[i] ? -(i + 1) : i + 1;
  }
  if (la == lb) return 0;
  return la > lb ? padded_detail::compare_tail(ua, common, la, true)
                 : padded_detail::compare_tail(ub, common, lb, false);
}
