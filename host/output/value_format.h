// Display of cell values: number formats by name ("BEST8.", "8.4",
// "PVALUE6.4", "PERCENT6."), host missing values shown by their letter.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

enum class FormatKind { Best, Fixed, PValue, Percent };

struct NumberFormat {
  FormatKind kind = FormatKind::Best;  // how the number is written
  int width = 9;                       // field width in characters
  int decimals = 0;                    // decimals for Fixed, PValue and Percent
};

// Parses a format name; unknown names give BEST9.
NumberFormat parse_number_format(std::string_view name);

// The character of a host missing value (top 16 bits set; bits 40-47 hold
// the complement of the character), '.' for any other NaN or infinity, and
// 0 for an ordinary number.
char missing_letter(double v);

// A number as text, without padding. Missing values show as their letter.
std::string format_number(double v, const NumberFormat& f);

}  // namespace halvex
