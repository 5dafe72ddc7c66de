// Table 326: the output system's root object.
#pragma once
#include <cstdint>

struct OutputServices {
  uint32_t size;  // sizeof(OutputServices)
  // Stores the output-system root object in *root; 0 on success. The root
  // takes MSG_CREATE_OBJECT of class "manager" (hostif/output_objects.h).
  int (*output_root)(void** root, int flags);
};
