// The `vqvaluetext` extension: format engines over the host's number
// formatter (hostif/number_format.h, data-set style). An engine holds only its locale; compiled formats
// are immutable, so every operation may run on several threads at once.
#include <new>
#include <string>

#include "host/ext/vqvaluetext/utf16.h"
#include "hostif/ext/vqvaluetext.h"
#include "hostif/number_format.h"

namespace {

struct Engine {
  ValueFormatEngine base;  // ops
  std::string locale;      // set_locale; read by nothing that renders yet
};

struct Format {
  numfmt::FormatRule rule;  // the parsed format
};

Format* fmt(ValueFormat* f) { return reinterpret_cast<Format*>(f); }
const Format* fmt(const ValueFormat* f) { return reinterpret_cast<const Format*>(f); }

int set_locale(ValueFormatEngine* e, const char* locale) {
  if (e == nullptr) return VQVT_BAD_ARGUMENT;
  reinterpret_cast<Engine*>(e)->locale = locale ? locale : "";
  return VQVT_OK;
}

int make(const numfmt::FormatRule& s, ValueFormat** out) {
  auto* f = new (std::nothrow) Format{s};
  if (f == nullptr) return VQVT_BAD_ARGUMENT;
  *out = reinterpret_cast<ValueFormat*>(f);
  return VQVT_OK;
}

int compile(ValueFormatEngine* e, const char* text, size_t bytes, ValueFormat** out) {
  if (e == nullptr || text == nullptr || out == nullptr) return VQVT_BAD_ARGUMENT;
  numfmt::FormatRule s;
  if (numfmt::parse_format(std::string_view(text, bytes), &s) != numfmt::kOk) return VQVT_BAD_FORMAT;
  return make(s, out);
}

int compile_parts(ValueFormatEngine* e, const char* name, size_t bytes, int width, int decimals, ValueFormat** out) {
  if (e == nullptr || out == nullptr || (name == nullptr && bytes > 0)) return VQVT_BAD_ARGUMENT;
  numfmt::FormatRule s;
  if (numfmt::rule_from_parts(std::string_view(name ? name : "", bytes), width, decimals, &s) != numfmt::kOk)
    return VQVT_BAD_FORMAT;
  return make(s, out);
}

void release_format(ValueFormat* f) { delete fmt(f); }

// Copies UTF-8 text into a caller's buffer; VQVT_BAD_ARGUMENT when it does not fit.
int put_utf8(const std::string& t, char* out, size_t out_bytes, size_t* produced) {
  if (t.size() > out_bytes) return VQVT_BAD_ARGUMENT;
  t.copy(out, t.size());
  if (produced) *produced = t.size();
  return VQVT_OK;
}

int put_utf16(const std::string& t, char16_t* out, size_t out_units, size_t* produced) {
  std::u16string u;
  if (!valuetext::utf8_to_utf16(t, &u)) return VQVT_BAD_TEXT;
  if (u.size() > out_units) return VQVT_BAD_ARGUMENT;
  u.copy(out, u.size());
  if (produced) *produced = u.size();
  return VQVT_OK;
}

int format_number_utf8(ValueFormat* f, double v, int width, int decimals, char* out, size_t out_bytes,
                       size_t* produced) {
  if (f == nullptr || out == nullptr) return VQVT_BAD_ARGUMENT;
  std::string t;
  int st = numfmt::format_number(fmt(f)->rule, v, width, decimals, &t);
  int put = put_utf8(t, out, out_bytes, produced);
  return put != VQVT_OK ? put : st;
}

int format_number(ValueFormat* f, double v, int width, int decimals, char16_t* out, size_t out_units,
                  size_t* produced) {
  if (f == nullptr || out == nullptr) return VQVT_BAD_ARGUMENT;
  std::string t;
  int st = numfmt::format_number(fmt(f)->rule, v, width, decimals, &t);
  int put = put_utf16(t, out, out_units, produced);
  return put != VQVT_OK ? put : st;
}

int format_text_utf8(ValueFormat* f, const char* text, size_t bytes, int width, char* out, size_t out_bytes,
                     size_t* produced) {
  if (f == nullptr || out == nullptr || (text == nullptr && bytes > 0)) return VQVT_BAD_ARGUMENT;
  std::string t;
  int st = numfmt::format_text(fmt(f)->rule, std::string_view(text ? text : "", bytes), width, &t);
  int put = put_utf8(t, out, out_bytes, produced);
  return put != VQVT_OK ? put : st;
}

int format_text(ValueFormat* f, const char16_t* text, size_t units, int width, char16_t* out, size_t out_units,
                size_t* produced) {
  if (f == nullptr || out == nullptr || (text == nullptr && units > 0)) return VQVT_BAD_ARGUMENT;
  std::string in;
  if (!valuetext::utf16_to_utf8(std::u16string_view(text ? text : u"", units), &in)) return VQVT_BAD_TEXT;
  std::string t;
  int st = numfmt::format_text(fmt(f)->rule, in, width, &t);
  int put = put_utf16(t, out, out_units, produced);
  return put != VQVT_OK ? put : st;
}

int format_width(const ValueFormat* f) { return f ? fmt(f)->rule.width : 0; }
int format_is_character(const ValueFormat* f) { return f && fmt(f)->rule.kind == numfmt::Kind::Char ? 1 : 0; }

const ValueFormatEngineOps kEngineOps = {sizeof(ValueFormatEngineOps),
                                         set_locale,
                                         compile,
                                         compile_parts,
                                         release_format,
                                         format_number,
                                         format_text,
                                         format_number_utf8,
                                         format_text_utf8,
                                         format_width,
                                         format_is_character};

ValueFormatEngine* create_engine(VqValueText*) {
  auto* e = new (std::nothrow) Engine{};
  if (e == nullptr) return nullptr;
  e->base.ops = &kEngineOps;
  return &e->base;
}

void destroy_engine(ValueFormatEngine* e) { delete reinterpret_cast<Engine*>(e); }

void release_handle(ExtensionHandle* self) { delete reinterpret_cast<VqValueText*>(self); }

}  // namespace

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqvaluetext(ExtensionKernel*) {
  auto* h = new (std::nothrow) VqValueText{};
  if (h == nullptr) return nullptr;
  h->base.release = release_handle;
  h->size = sizeof(VqValueText);
  h->create_engine = create_engine;
  h->destroy_engine = destroy_engine;
  return &h->base;
}

// Called by the framework's release: frees the handle that the factory made.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_handle(self); }
