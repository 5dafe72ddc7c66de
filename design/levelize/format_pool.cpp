// The format pool of threaded levelization: one formatter per worker over
// the CLASS variables' bound formats, so that workers turn raw values into
// the same formatted texts as the host's formatted-value service.
#include <cstring>

#include "design/levelize/levelize_threads.h"
#include "design/levelize/thread_kit.h"
#include "hostif/ext/vqvaluetext.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "support/host/host_access_kernel.h"
#include "support/host/host_access_nls.h"

namespace {

constexpr char16_t kEncodingOption[] = u"VQNLS.HUB_SESSION_CEI";
constexpr char16_t kValueText[] = u"vqvaluetext";

using levelize_kit::take;

// Display width of a variable by the design's CLASS width rule.
int display_width(const HostVarInfo* info, int rule) {
  if (rule == -1) {
    if (info->format_name_length != 0 && info->format_width != 0) return info->format_width;
    return info->type == HOST_VAR_CHARACTER ? info->length : 12;
  }
  if (rule == -2) return info->default_width;
  return rule != 0 ? rule : 16;
}

}  // namespace

FormatPool* format_pool_create(HostDataSet* ds, const int32_t* numbers, int count, int workers, int* error,
                               int width_rule) {
  *error = FORMAT_POOL_BAD_ARGUMENTS;
  if (numbers == nullptr || count <= 0 || workers <= 0 || !kernel_present()) return nullptr;
  *error = FORMAT_POOL_NO_MEMORY;
  KernelPool* pool = kernel_create_pool("Format pool");
  if (pool == nullptr) return nullptr;
  auto fail = [&](FormatPool* fp, int code) -> FormatPool* {
    *error = code;
    if (fp != nullptr) format_pool_destroy(&fp);
    else pool->ops->destroy(pool);
    return nullptr;
  };
  auto* fp = static_cast<FormatPool*>(take(pool, sizeof(FormatPool)));
  if (fp == nullptr) return fail(nullptr, FORMAT_POOL_NO_MEMORY);
  fp->pool = pool;
  fp->workers = workers;
  fp->count = count;
  fp->data_set = ds;
  fp->nls = kernel_nls_service();
  fp->vars = static_cast<FormatVariable*>(take(pool, sizeof(FormatVariable) * count));
  fp->slots = static_cast<FormatterSlot*>(take(pool, sizeof(FormatterSlot) * workers));
  if (fp->vars == nullptr || fp->slots == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
  // The session encoding must be known to transcode formatted texts.
  char16_t encoding[32];
  size_t units = 32;
  if (kernel_read_text_option(kEncodingOption, sizeof kEncodingOption / 2 - 1, encoding, &units) != 0)
    return fail(fp, FORMAT_POOL_NO_ENCODING);
  fp->encoding = 0;
  if (fp->nls == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
  fp->extension = reinterpret_cast<VqValueText*>(kernel_load_extension(kValueText, sizeof kValueText / 2 - 1));
  if (fp->extension == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
  fp->engine = fp->extension->create_engine(fp->extension);
  if (fp->engine == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
  fp->engine->ops->set_locale(fp->engine, nullptr);
  bool any_character = false;
  for (int w = 0; w < workers; ++w) {
    fp->slots[w].owner = fp;
    fp->slots[w].bindings = static_cast<HostFormatBinding**>(take(pool, sizeof(HostFormatBinding*) * count));
    if (fp->slots[w].bindings == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
    for (int i = 0; i < count; ++i) {
      HostVarInfo* info = nullptr;
      if (host_var_info(ds, numbers[i], &info) != 0 || info == nullptr) return fail(fp, FORMAT_POOL_NO_MEMORY);
      if (w == 0) {
        FormatVariable& v = fp->vars[i];
        v.type = info->type;
        v.display_width = display_width(info, width_rule);
        v.format_width = info->format_width != 0 ? info->format_width : info->default_width;
        v.format_decimals = info->format_decimals;
        v.number = numbers[i];
        v.raw_length = width_rule == -2 ? info->default_width : info->length;
        // A character value is formatted in its format's own width (see
        // format_cached_value), which may be wider than its display width.
        const int room =
            info->type == HOST_VAR_CHARACTER && v.format_width > v.display_width ? v.format_width : v.display_width;
        if (room > fp->widest) fp->widest = room;
        if (v.raw_length > fp->longest_raw) fp->longest_raw = v.raw_length;
        any_character = any_character || info->type == HOST_VAR_CHARACTER;
      }
      int number = numbers[i];
      if (host_bind_var_format(host_session_record(), nullptr, ds, HOST_DECLARE_READ, &number, 1, 0, fp->engine) != 0 ||
          info->binding == nullptr)
        return fail(fp, FORMAT_POOL_NO_MEMORY);
      // The caller's reference of the binding; the entry keeps its own.
      fp->slots[w].bindings[i] = info->binding;
    }
  }
  for (int w = 0; w < workers; ++w) {
    FormatterSlot& s = fp->slots[w];
    // Room for the widest text in the session encoding (up to 4 bytes a unit).
    s.output = static_cast<char*>(take(pool, static_cast<size_t>(fp->longest_raw + 4 * fp->widest + 1)));
    s.out16 = static_cast<char16_t*>(take(pool, sizeof(char16_t) * (2 * fp->widest + 1)));
    if (any_character)
      s.in16 = static_cast<char16_t*>(take(pool, sizeof(char16_t) * (2 * (fp->longest_raw + fp->widest) + 1)));
    if (s.output == nullptr || s.out16 == nullptr || (any_character && s.in16 == nullptr))
      return fail(fp, FORMAT_POOL_NO_MEMORY);
  }
  *error = FORMAT_POOL_OK;
  return fp;
}

void format_pool_destroy(FormatPool** pp) {
  FormatPool* fp = pp != nullptr ? *pp : nullptr;
  if (fp == nullptr) return;
  // Every worker's reference of a binding, then the entries' own.
  for (int w = 0; fp->slots != nullptr && w < fp->workers; ++w)
    for (int i = 0; fp->slots[w].bindings != nullptr && i < fp->count; ++i)
      if (HostFormatBinding* b = fp->slots[w].bindings[i]) b->release(b);
  for (int i = 0; fp->vars != nullptr && i < fp->count; ++i) {
    HostVarInfo* info = nullptr;
    if (fp->vars[i].number > 0 && host_var_info(fp->data_set, fp->vars[i].number, &info) == 0 && info != nullptr &&
        info->binding != nullptr && info->binding_engine == fp->engine) {
      host_release_var_format(info->binding);
      info->binding = nullptr;
      info->binding_engine = nullptr;
      int number = fp->vars[i].number;
      host_declare_vars(fp->data_set, HOST_DECLARE_READ, &number, 1);
    }
  }
  if (fp->engine != nullptr) fp->extension->destroy_engine(fp->engine);
  if (fp->extension != nullptr) fp->extension->base.release(&fp->extension->base);
  KernelPool* pool = fp->pool;
  *pp = nullptr;
  pool->ops->destroy(pool);
}

int format_cached_value(FormatterSlot* s, int i) {
  FormatPool* fp = s != nullptr ? s->owner : nullptr;
  if (fp == nullptr || fp->nls == nullptr) return 1;
  if (i < 0 || i >= fp->count) return 2;
  const FormatVariable& v = fp->vars[i];
  HostFormatBinding* b = s->bindings[i];
  const size_t out_units = static_cast<size_t>(2 * fp->widest);
  size_t produced = 0;
  int rc;
  // As the host's formatted-value service: a number in the format's own
  // width cut to the display width (the CLASS width rule) when that is
  // narrower, a text in the format's own width, which the worker then fits
  // to the display width as that service does (fitted_text). A wider rule
  // never shows more of a value than its format does.
  if (v.type != HOST_VAR_CHARACTER) {
    const int width = v.format_width < v.display_width ? v.format_width : v.display_width;
    rc = b->format_number(b, s->number, width, -1, s->out16, out_units, &produced);
    if (rc != VQVT_OK && rc != VQVT_NOTE_SCALED && rc != VQVT_NOTE_STARS) return 3;
  } else {
    const long in = fp->nls->ops->to_utf16(fp->nls, s->text, static_cast<size_t>(s->text_length), s->in16,
                                           static_cast<size_t>(2 * (fp->longest_raw + fp->widest)));
    if (in < 0) return 3;
    rc = b->format_text(b, s->in16, static_cast<size_t>(in), v.format_width, s->out16, out_units, &produced);
    if (rc != VQVT_OK && rc != VQVT_NOTE_TRUNCATED) return 3;
  }
  const long bytes = fp->nls->ops->from_utf16(fp->nls, s->out16, produced, s->output,
                                              static_cast<size_t>(fp->longest_raw + 4 * fp->widest));
  if (bytes < 0) {
    s->output_length = 0;
    return 4;
  }
  s->output_length = static_cast<int32_t>(bytes);
  return 0;
}
