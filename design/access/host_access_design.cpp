// Wrappers of the runtime-table services that the design library adds.
#include "design/access/host_access_design.h"

#include <cstddef>
#include <cstring>

#include "support/host_access.h"

namespace {
const RuntimeServices* runtime_table() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }
// A table older than a slot records a size that does not reach it.
bool reaches(const RuntimeServices* t, size_t offset, size_t bytes) {
  return t != nullptr && t->size >= offset + bytes;
}
}  // namespace

int host_get_char_option(const char* name, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 1;
  std::memset(buffer, ' ', static_cast<size_t>(size));
  const char* text = host_get_option_text(name);
  if (text == nullptr) return 1;
  size_t n = std::strlen(text);
  std::memcpy(buffer, text, n < static_cast<size_t>(size) ? n : static_cast<size_t>(size));
  return 0;
}

void host_name_normalize(int mode, char* name, int length) {
  const RuntimeServices* t = runtime_table();
  if (reaches(t, offsetof(RuntimeServices, name_normalize), sizeof(void*)) && t->name_normalize != nullptr)
    t->name_normalize(mode, name, length);
}

int64_t host_memory_figure() {
  const RuntimeServices* t = runtime_table();
  if (!reaches(t, offsetof(RuntimeServices, memory_figure), sizeof(void*)) || t->memory_figure == nullptr) return 0;
  return t->memory_figure();
}
