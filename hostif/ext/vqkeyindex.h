// Interface of the host extension `vqkeyindex`: an index from text keys of a
// fixed width to 64-bit numbers. Keys compare byte for byte over their width.
// Concurrent finds are safe; add must not run alongside any other call on the
// same index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

struct KeyIndex;  // opaque

inline constexpr int VQKI_OK = 0;
inline constexpr int VQKI_EXISTS = 1;     // add: the key was present; its number is kept
inline constexpr int VQKI_NOT_FOUND = 2;  // find: no such key
inline constexpr int VQKI_BAD_ARGUMENT = 3;

struct VqKeyIndex {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqKeyIndex)
  // An index of keys `key_width` bytes wide (> 0); null when out of memory or a bad width.
  KeyIndex* (*create)(VqKeyIndex* handle, int key_width);
  int (*add)(KeyIndex* index, const char* key, int64_t number);  // key: key_width bytes
  int (*find)(KeyIndex* index, const char* key, int64_t* number);
  int64_t (*count)(KeyIndex* index);
  void (*destroy)(KeyIndex* index);
};

extern "C" ExtensionHandle* vqkeyindex(ExtensionKernel* kernel);
