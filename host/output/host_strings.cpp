// Host strings: an arena of texts with a marker word, so that a pointer the
// module passes can be checked before it is read.
#include "host/output/host_strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "host/core/catalog.h"
#include "host/output/output_system.h"

// Keeps the texts that pass between host and module in one process-wide arena and hands out plain
// pointers to them. Whether a text is copied, formatted or taken from the catalogue, it ends in
// make_host_string, which stores it and lists its address as live. host_string_text accepts only
// listed addresses, and host_strings_clear ends all strings at once, so no pointer may be kept
// across it.
struct HostString {
  uint32_t marker;   // kHostStringMarker while alive
  std::string text;  // the text, UTF-8
};

namespace halvex {
namespace {

constexpr uint32_t kHostStringMarker = 0x48535452;  // "HSTR"

struct Arena {
  std::deque<HostString> strings;        // stable addresses
  std::unordered_set<const void*> live;  // what the module may pass back
};
Arena& arena() {
  static Arena a;
  return a;
}

HostString* text_of(const char* text, int32_t length) {
  if (text == nullptr) return make_host_string(std::string());
  // A negative length means that the text runs to its NUL; otherwise exactly that many bytes are
  // copied.
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  return make_host_string(std::string(text, n));
}

HostString* text_vformat(const char* format, va_list args) {
  if (format == nullptr) return make_host_string(std::string());
  // The measuring call uses up its argument list, so it runs on a copy and leaves args for the
  // second call. For "ab" n is 2: the buffer gets 3 bytes to hold the NUL and is then cut back to
  // 2.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return make_host_string(std::string());
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(static_cast<size_t>(n));
  return make_host_string(std::move(s));
}

HostString* msg_text(int32_t set, int32_t number) {
  return make_host_string(catalog_format(set, static_cast<unsigned>(number), nullptr, 0));
}

HostString* msg_text_format(int32_t set, int32_t number, const HostMsgArg* args, int32_t nargs) {
  if (args == nullptr) nargs = 0;
  return make_host_string(catalog_format(set, static_cast<unsigned>(number), args, nargs));
}

const TextServices kTextServices = {
    sizeof(TextServices), text_of, text_vformat, msg_text, msg_text_format,
};

}  // namespace

const std::string* host_string_text(const void* s) {
  if (s == nullptr) return nullptr;
  // The address is looked up before the marker is read, so a pointer that the arena did not make
  // is refused without being dereferenced.
  if (!arena().live.count(s)) return nullptr;
  const HostString* h = static_cast<const HostString*>(s);
  return h->marker == kHostStringMarker ? &h->text : nullptr;
}

HostString* make_host_string(std::string text) {
  Arena& a = arena();
  a.strings.push_back(HostString{kHostStringMarker, std::move(text)});
  HostString* h = &a.strings.back();
  a.live.insert(h);
  return h;
}

void host_strings_clear() {
  Arena& a = arena();
  for (HostString& h : a.strings) h.marker = 0;
  a.live.clear();
  a.strings.clear();
}

const TextServices* text_services() { return &kTextServices; }

}  // namespace halvex
