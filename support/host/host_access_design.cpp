// Wrappers of the runtime-table services that the design library adds.
#include "support/host/host_access_design.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostif/ext/vqvaluetext.h"
#include "support/host/host_access.h"

namespace {
const RuntimeServices* runtime_table() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }
// A table older than a slot records a size that does not reach it.
bool reaches(const RuntimeServices* t, size_t offset, size_t bytes) {
  return t != nullptr && t->size >= offset + bytes;
}
}  // namespace

int host_get_char_option(const char* name, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 1;
  std::memset(buffer, ' ', static_cast<size_t>(size));
  const char* text = host_get_option_text(name);
  if (text == nullptr) return 1;
  size_t n = std::strlen(text);
  std::memcpy(buffer, text, n < static_cast<size_t>(size) ? n : static_cast<size_t>(size));
  return 0;
}

void host_name_normalize(int mode, char* name, int length) {
  const RuntimeServices* t = runtime_table();
  if (reaches(t, offsetof(RuntimeServices, name_normalize), sizeof(void*)) && t->name_normalize != nullptr)
    t->name_normalize(mode, name, length);
}

int64_t host_memory_figure() {
  const RuntimeServices* t = runtime_table();
  if (!reaches(t, offsetof(RuntimeServices, memory_figure), sizeof(void*)) || t->memory_figure == nullptr) return 0;
  return t->memory_figure();
}

int host_format_number(double value, int width, int decimals, char* out) {
  runtime_table();  // marks the table's usage, as every wrapper here does
  const int w = std::abs(width);
  if (out == nullptr || w == 0) return 1;
  std::memset(out, ' ', static_cast<size_t>(w));
  if (g_kernel == nullptr) return 1;
  static constexpr char16_t kValueText[] = u"vqvaluetext";
  auto* text =
      reinterpret_cast<VqValueText*>(g_kernel->ops->load_extension(g_kernel, kValueText, sizeof kValueText / 2 - 1, 0));
  if (text == nullptr) return 1;
  int rc = 1;
  if (ValueFormatEngine* engine = text->create_engine(text); engine != nullptr) {
    engine->ops->set_locale(engine, nullptr);
    ValueFormat* format = nullptr;
    const bool best = decimals == 99;
    if (engine->ops->compile_parts(engine, best ? "BEST" : "", best ? 4 : 0, w, best ? 0 : decimals, &format) == 0) {
      std::vector<char> buffer(static_cast<size_t>(4 * w + 1));
      size_t produced = 0;
      const int status = engine->ops->format_number_utf8(format, value, w, best ? -1 : decimals, buffer.data(),
                                                         buffer.size(), &produced);
      if (status == VQVT_OK || status == VQVT_NOTE_SCALED || status == VQVT_NOTE_STARS) {
        // The text right-justified in the width; a negative width moves it left.
        size_t from = 0;
        if (width < 0)
          while (from < produced && buffer[from] == ' ') ++from;
        const size_t n = std::min(produced - from, static_cast<size_t>(w));
        std::memcpy(width < 0 ? out : out + (w - n), buffer.data() + from, n);
        rc = 0;
      }
      engine->ops->release_format(format);
    }
    text->destroy_engine(engine);
  }
  text->base.release(&text->base);
  return rc;
}
