// The rule shared by compare_padded and compare_names_nocase once the common
// prefix of two blank-padded texts is equal: the rest of the longer text
// decides by its first byte that is not a blank.
#pragma once
#include <cstdint>

namespace padded_detail {

// `rest` is the longer text, `from` the length of the shorter one, `length`
// the longer one's. Returns the signed 1-based position that decides, or 0
// when the rest is all blanks.
inline int compare_tail(const unsigned char* rest, int from, int length, bool longer_is_first) {
  for (int i = from; i < length; ++i) {
    if (rest[i] == ' ') continue;
    const bool above_blank = rest[i] > ' ';
    // A longer first text sorts after the shorter one when its byte is above
    // blank; the other way round for a longer second text.
    const bool first_sorts_after = above_blank == longer_is_first;
    return first_sorts_after ? i + 1 : -(i + 1);
  }
  return 0;
}

}  // namespace padded_detail
