// Negative statuses of the output system's handlers. Bits 11-21 hold 63 (the
// output system), bits 0-10 the reason; the reason 53 is the tolerated one.
#pragma once
#include <cstdint>

namespace halvex {

inline constexpr int OUTPUT_STATUS_BAD_OBJECT = static_cast<int>(0x8001F801u);  // not a live object
inline constexpr int OUTPUT_STATUS_BAD_PROPERTY =
    static_cast<int>(0x8001F802u);  // property missing, mistyped or out of range
inline constexpr int OUTPUT_STATUS_BAD_STATE = static_cast<int>(0x8001F803u);      // message out of order
inline constexpr int OUTPUT_STATUS_UNKNOWN_CLASS = static_cast<int>(0x8001F804u);  // class that cannot be created
inline constexpr int OUTPUT_STATUS_REPEATED = static_cast<int>(0x8001F835u);  // tolerated: repeated close or release

// Records what went wrong for the next status report and returns `status`.
int output_fail(int status, const char* what);

}  // namespace halvex
