// One CSV cell read as a numeric value. Besides the host's own texts (a
// number, "" or "." for the ordinary missing value, ".A"-".Z" and "._" for
// the special ones) it reads what R and spreadsheets write: "NA" is the
// ordinary missing value, and so is "NaN" (R's not-a-number), "Inf" and "-Inf" (any case, also "infinity") are
// the infinities. Pure: no files, no host calls.
#pragma once
#include <string_view>

namespace halvex {

enum class NumberCell {
  kNumber,      // *value is a number (finite or infinite)
  kMissing,     // *value is a host missing value
  kNotNumber,   // the text is no number: the column is character
  kOutOfRange,  // a number a double cannot hold: above its largest, or not 0
                // and below its smallest subnormal in size
};

// Reads `cell` (blanks around it already removed).
NumberCell read_number_cell(std::string_view cell, double* value);

}  // namespace halvex
