// Searches in byte buffers: a byte, the first byte outside a set, a uniform
// buffer, a substring, a fixed-width record.
#include <cstring>

#include "support/text/padded_text.h"

int find_char(const char* buffer, int length, char byte) {
  if (buffer == nullptr || length <= 0) return -1;
  const void* hit = std::memchr(buffer, static_cast<unsigned char>(byte), static_cast<size_t>(length));
  return hit != nullptr ? static_cast<int>(static_cast<const char*>(hit) - buffer) : -1;
}

int find_first_not_in_set(const char* text, int length, const char* set, int set_length) {
  if (text == nullptr || length <= 0) return -1;
  if (set == nullptr || set_length <= 0) return 0;
  bool in_set[256] = {};
  for (int j = 0; j < set_length; ++j) in_set[static_cast<unsigned char>(set[j])] = true;
  for (int i = 0; i < length; ++i) {
    if (!in_set[static_cast<unsigned char>(text[i])]) return i;
  }
  return -1;
}

int all_bytes_equal(char value, const char* buffer, int length) {
  if (buffer == nullptr) return length <= 0 ? 1 : 0;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] != value) return 0;
  }
  return 1;
}

int find_substring(const char* text, int length, const char* pattern, int pattern_length) {
  if (pattern == nullptr) return 0;
  if (pattern_length < 0) pattern_length = static_cast<int>(std::strlen(pattern));
  if (pattern_length == 0) return 0;
  if (text == nullptr || length <= 0) return -1;
  for (int i = 0; i + pattern_length <= length; ++i) {
    if (std::memcmp(text + i, pattern, static_cast<size_t>(pattern_length)) == 0) return i;
  }
  return -1;
}

int find_equal_record(const void* array, int count, const void* key, int width) {
  const auto* records = static_cast<const char*>(array);
  for (int i = 0; i < count; ++i) {
    if (width <= 0 || std::memcmp(records + static_cast<size_t>(i) * static_cast<size_t>(width), key,
                                  static_cast<size_t>(width)) == 0) {
      return i;
    }
  }
  return count;
}
