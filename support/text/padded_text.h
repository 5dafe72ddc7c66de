// Blank-padded text: fixed-width fields padded with blanks (0x20) and carried
// with an explicit length, not NUL-terminated. Trailing blanks carry no
// meaning in any comparison here. Lengths below 0 count as 0 unless a routine
// gives them a meaning.
#pragma once
#include <cstdint>

// Length without trailing blanks; 0 for a null text or a length of 0.
int trimmed_length(const char* text, int length);

// Moves the non-blank part of the field in place: mode 'L'/'l' to the left,
// 'R'/'r' to the right, 'C'/'c' to the centre (start floor((width - t)/2));
// any other mode leaves it. Vacated bytes become blanks. Reports the length t
// from the first to the last non-blank byte and its (new) start; an all-blank
// field reports 0 and 0. Either report pointer may be null.
void justify_text(char* text, int width, char mode, int* trimmed, int* start);

// Copies min(length, width) bytes and blank-fills the rest of the field;
// returns the bytes copied. A negative width w means a field of ~w bytes that
// gets a NUL after the copied bytes in place of blanks (the field needs one
// byte more). A null source gives an all-blank field (an empty string for a
// negative width) and returns 0. Source and field may overlap.
int copy_padded(const char* source, int length, char* field, int width);

// Byte-wise comparison (unsigned) of two blank-padded texts: 0 when equal,
// else +-k with k the 1-based position of the first difference, negative when
// `a` sorts first. Beyond the shorter text, that text counts as blank. A null
// text counts as empty.
int compare_padded(const char* a, int la, const char* b, int lb);

// As compare_padded on the host's upper-case forms of two names, or the
// host's collation-aware comparison (with `context`) when the session's
// national-language text service asks for it.
int compare_names_nocase(const char* a, int la, const char* b, int lb, void* context);

// Index of the first byte equal to `byte`, or -1 (also for a null buffer).
int find_char(const char* buffer, int length, char byte);

// Index of the first byte of the text not in the set; -1 for an empty text or
// when every byte is in the set; 0 for an empty set.
int find_first_not_in_set(const char* text, int length, const char* set, int set_length);

// 1 when every byte equals `value` (also for a length of 0), else 0.
int all_bytes_equal(char value, const char* buffer, int length);

// Index of the first occurrence of the pattern, or -1. A pattern length of 0
// (or a null pattern) gives 0; a negative pattern length means a
// NUL-terminated pattern; an empty text gives -1.
int find_substring(const char* text, int length, const char* pattern, int pattern_length);

// Index of the first `width`-byte record of the array equal to the key's
// `width` bytes, or `count` when none is.
int find_equal_record(const void* array, int count, const void* key, int width);
