// The rules that column names follow: the name width that VALIDVARNAME
// gives, the rewrite of level texts that look like numbers, and the coded
// texts of a level under each coding code.
#pragma once
#include <cstdint>

inline constexpr int COLUMN_NAME_MAX = 32;    // longest column name
inline constexpr int COLUMN_LABEL_MAX = 256;  // longest column label

// W: 8 when VALIDVARNAME is "V6" (case and trailing blanks aside), else 32.
int column_name_width();
// True when VALIDVARNAME is "ANY" (case and trailing blanks aside).
bool validvarname_is_any();
// Rewrites a left-justified text of `length` bytes in place when it looks like
// a number (trimmed bytes all in "1234567890.-+E", not starting with "E"):
// '+' -> 'P', '-' -> 'N', '.' -> 'D'. `any` (VALIDVARNAME=ANY) leaves it.
void rewrite_number_text(char* text, int length, bool any);
// Coded short name and label of level k (from 1) of a variable with coding
// `code`, whose formatted level text is `formatted` (`width` bytes): codes 0,
// 2, 7, 9 the formatted text; 1 "OEFF%d"/"OEFF %d"; 3 OREF; 4 POLY; 5 OPOLY;
// 8 OORD; 10 OBATH; 6 blank. Both outputs are blank-padded fields of
// COLUMN_NAME_MAX and COLUMN_LABEL_MAX bytes.
void coded_level_texts(int code, int k, const char* formatted, int width, char* name_out, char* label_out);
// Printed width of a level's coded text: codes 1, 3, 4, 8:
// floor(log10(k + 0.5) + 5); 5, 10: floor(log10(k + 0.5) + 6); other codes
// -1 (the caller takes the trimmed formatted text).
int coded_text_width(int code, int k);
