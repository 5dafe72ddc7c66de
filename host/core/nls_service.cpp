// The national-language service of a UTF-8 session. Transcoding rejects
// malformed input (overlong forms, encoded surrogates, code points above
// U+10FFFF, truncated sequences, unpaired surrogates) rather than guessing.
// Upper case comes from the C library's Unicode locale.
#include "host/core/nls_service.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "host/core/extension_kernel_impl.h"

namespace halvex {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kLowSurrogateFirst = 0xDC00;
constexpr char16_t kSurrogateEnd = 0xE000;
// A UTF-16 unit never needs more than 3 UTF-8 bytes: a BMP unit takes at most
// 3, and a surrogate pair (two units) takes 4.
constexpr size_t kMaxBytesPerUnit = 3;

bool is_surrogate(char32_t c) { return c >= kHighSurrogateFirst && c < kSurrogateEnd; }

const char* nls_session_encoding(NlsService*) { return "UTF-8"; }

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances
// i, or returns -1 when the sequence is malformed.
long decode_utf8(const unsigned char* text, size_t bytes, size_t& i) {
  const unsigned char lead = text[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  char32_t c;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    return -1;  // continuation byte or 0xF8..0xFF as a lead
  }
  if (bytes - i <= static_cast<size_t>(extra)) return -1;  // truncated
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = text[i + k];
    if ((b & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > kMaxCodePoint || is_surrogate(c)) return -1;
  i += static_cast<size_t>(extra) + 1;
  return static_cast<long>(c);
}

long nls_to_utf16(NlsService*, const char* text, size_t bytes, char16_t* out, size_t out_units) {
  if (text == nullptr && bytes > 0) return -1;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  size_t written = 0;
  for (size_t i = 0; i < bytes;) {
    const long c = decode_utf8(in, bytes, i);
    if (c < 0) return -1;
    const size_t need = c >= 0x10000 ? 2 : 1;
    if (out == nullptr || out_units - written < need) return -1;
    if (need == 2) {
      const auto v = static_cast<char32_t>(c - 0x10000);
      out[written++] = static_cast<char16_t>(kHighSurrogateFirst + (v >> 10));
      out[written++] = static_cast<char16_t>(kLowSurrogateFirst + (v & 0x3FF));
    } else {
      out[written++] = static_cast<char16_t>(c);
    }
  }
  return static_cast<long>(written);
}

long nls_from_utf16(NlsService*, const char16_t* text, size_t units, char* out, size_t out_bytes) {
  if (text == nullptr && units > 0) return -1;
  size_t written = 0;
  for (size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    if (is_surrogate(c)) {
      // Only a high surrogate followed by a low one makes a code point.
      if (c >= kLowSurrogateFirst || i + 1 >= units || text[i + 1] < kLowSurrogateFirst ||
          text[i + 1] >= kSurrogateEnd) {
        return -1;
      }
      c = 0x10000 + ((c - kHighSurrogateFirst) << 10) + (text[++i] - kLowSurrogateFirst);
    }
    unsigned char seq[4];
    size_t n;
    if (c < 0x80) {
      seq[0] = static_cast<unsigned char>(c), n = 1;
    } else if (c < 0x800) {
      seq[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      seq[1] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      seq[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      seq[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 3;
    } else {
      seq[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      seq[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      seq[3] = static_cast<unsigned char>(0x80 | (c & 0x3F)), n = 4;
    }
    if (out == nullptr || out_bytes - written < n) return -1;
    for (size_t k = 0; k < n; ++k) out[written++] = static_cast<char>(seq[k]);
  }
  return static_cast<long>(written);
}

size_t nls_bytes_for_units(NlsService*, size_t units) {
  if (units > SIZE_MAX / kMaxBytesPerUnit) return SIZE_MAX;
  return units * kMaxBytesPerUnit;
}

// The C library's Unicode locale, made once; null when the system has none,
// in which case only ASCII letters change case.
locale_t unicode_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char16_t nls_upcase(NlsService*, char16_t unit, int count) {
  if (count <= 0 || is_surrogate(unit)) return unit;
  if (locale_t loc = unicode_locale()) {
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), loc);
    // A capital outside the BMP cannot replace a single unit.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
  }
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

ExtensionHandle* nls_load_chardata(NlsService*, const char* name) {
  return name != nullptr ? load_extension_by_name(name) : nullptr;
}

// Locales carry only their name here (numbers are shown the same under
// every locale); each one asked for by name is the caller's until released.
struct LocaleImpl {
  NlsLocale base;
  std::u16string name;
};
int locale_name(NlsLocale* locale, char16_t* out, size_t capacity, size_t* units) {
  const std::u16string& name = reinterpret_cast<LocaleImpl*>(locale)->name;
  if (out == nullptr || name.size() > capacity) return 1;
  std::copy(name.begin(), name.end(), out);
  if (units != nullptr) *units = name.size();
  return 0;
}
const NlsLocaleOps kLocaleOps = {sizeof(NlsLocaleOps), locale_name};

NlsLocale* nls_locale_by_name(NlsService*, const char* name) {
  if (name == nullptr) return nullptr;
  auto* l = new (std::nothrow) LocaleImpl;
  if (l == nullptr) return nullptr;
  l->base.ops = &kLocaleOps;
  for (const char* c = name; *c; ++c) l->name += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return &l->base;
}
void nls_release_locale(NlsService*, NlsLocale* locale) { delete reinterpret_cast<LocaleImpl*>(locale); }

int32_t nls_session_encoding_id(NlsService*) { return NLS_ENCODING_UTF8; }

// Transcoders: UTF-8 (the session's) and ISO 8859-1.
struct TranscoderImpl {
  NlsTranscoder base;
  int32_t encoding;
};
int32_t encoding_of(NlsTranscoder* t) { return reinterpret_cast<TranscoderImpl*>(t)->encoding; }
void transcoder_release(NlsTranscoder* t) { delete reinterpret_cast<TranscoderImpl*>(t); }
long transcoder_from_utf16(NlsTranscoder* t, const char16_t* text, size_t units, char* out, size_t out_bytes) {
  if (encoding_of(t) == NLS_ENCODING_UTF8) return nls_from_utf16(nullptr, text, units, out, out_bytes);
  if ((text == nullptr && units > 0) || (out == nullptr && units > 0) || units > out_bytes) return -1;
  for (size_t i = 0; i < units; ++i) {
    if (text[i] > 0xFF) return -1;  // not in ISO 8859-1
    out[i] = static_cast<char>(text[i]);
  }
  return static_cast<long>(units);
}
long transcoder_to_utf16(NlsTranscoder* t, const char* text, size_t bytes, char16_t* out, size_t out_units) {
  if (encoding_of(t) == NLS_ENCODING_UTF8) return nls_to_utf16(nullptr, text, bytes, out, out_units);
  if ((text == nullptr && bytes > 0) || (out == nullptr && bytes > 0) || bytes > out_units) return -1;
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return static_cast<long>(bytes);
}
size_t transcoder_bytes_for_units(NlsTranscoder* t, size_t units) {
  return encoding_of(t) == NLS_ENCODING_UTF8 ? nls_bytes_for_units(nullptr, units) : units;
}
const NlsTranscoderOps kTranscoderOps = {sizeof(NlsTranscoderOps), transcoder_release, transcoder_from_utf16,
                                         transcoder_to_utf16, transcoder_bytes_for_units};

NlsTranscoder* nls_transcoder_for(NlsService*, int32_t encoding, int, int) {
  if (encoding != NLS_ENCODING_UTF8 && encoding != NLS_ENCODING_LATIN1) return nullptr;
  auto* t = new (std::nothrow) TranscoderImpl;
  if (t == nullptr) return nullptr;
  t->base.ops = &kTranscoderOps;
  t->encoding = encoding;
  return &t->base;
}

const NlsServiceOps kNlsServiceOps = {
    sizeof(NlsServiceOps),   nls_session_encoding, nls_to_utf16,       nls_from_utf16,
    nls_bytes_for_units,     nls_upcase,           nls_load_chardata,  nls_locale_by_name,
    nls_session_encoding_id, nls_transcoder_for,   nls_release_locale,
};

NlsService g_nls{&kNlsServiceOps, nullptr};

}  // namespace

NlsService* nls_service() { return &g_nls; }

NlsLocale* session_locale() {
  static LocaleImpl locale{{&kLocaleOps}, u"en_US"};
  return &locale.base;
}

}  // namespace halvex
