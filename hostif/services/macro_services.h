// Table 40: macro variables.
#pragma once
#include <cstddef>

struct MacroServices {
  unsigned size;  // sizeof(MacroServices)
  // Value of a macro variable (NUL-terminated), or null when it does not exist.
  const char* (*get_macro_var)(void* table, const char* name);
  // Creates or replaces a macro variable; 0 on success.
  int (*set_macro_var)(void* table, const char* name, const char* value);
};
