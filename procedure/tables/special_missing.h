// The special missing values the procedure writes into its tables and
// output data sets.
#pragma once
#include "hostif/missing_value.h"

inline double special_missing(char letter) { return host_missing_value(letter); }
// 'I' (an unbounded right end), 'T' (a total row), '-' (not applicable).
inline double missing_infinite() { return special_missing('I'); }
inline double missing_total() { return special_missing('T'); }
inline double missing_dash() { return special_missing('-'); }
