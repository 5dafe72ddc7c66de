// justify_text: left, right or centre justification of a field in place.
#include <cstring>

#include "support/text/padded_text.h"

void justify_text(char* text, int width, char mode, int* trimmed, int* start) {
  int t = 0;      // length from the first to the last non-blank byte
  int first = 0;  // current start of the non-blank part
  if (text != nullptr && width > 0) {
    while (first < width && text[first] == ' ') ++first;
    const int n = width - first;  // bytes from the first non-blank to the end
    t = trimmed_length(text + first, n);
    if (t == 0) {
      first = 0;  // all blank: nothing to move, reported as 0 and 0
    } else {
      // Shift relative to the current start.
      int shift = 0;
      switch (mode) {
        case 'L':
        case 'l':
          shift = n - width;
          break;
        case 'R':
        case 'r':
          shift = n - t;
          break;
        case 'C':
        case 'c':
          shift = n - (width + t + 1) / 2;
          break;
        default:
          break;
      }
      if (shift != 0) {
        char* from = text + first;
        std::memmove(from + shift, from, static_cast<size_t>(t));
        // Blank the bytes on the side the text left.
        if (shift > 0) {
          std::memset(from, ' ', static_cast<size_t>(shift < t ? shift : t));
        } else {
          const int gap = -shift < t ? -shift : t;
          std::memset(from + t - gap, ' ', static_cast<size_t>(gap));
        }
        first += shift;
      }
    }
  }
  if (trimmed != nullptr) *trimmed = t;
  if (start != nullptr) *start = first;
}
