// Host services that only the design library calls: option text into a
// buffer, name normalization and the session's memory figure. Each marks the
// runtime table's usage flag (host_table).
#pragma once
#include <cstdint>

// Copies the text of option `name` into `buffer` (`size` bytes, blank-padded,
// not terminated). 0 when the option is set, 1 when not (buffer all blanks).
int host_get_char_option(const char* name, char* buffer, int size);
// Makes `length` bytes of `name` a valid variable name in place (mode 0).
void host_name_normalize(int mode, char* name, int length);
// The session's memory figure (1024-byte units for working buffers); 0 when
// the host gives none.
int64_t host_memory_figure();
