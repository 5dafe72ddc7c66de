// Session items, macro references in a text and numbered system options.
#include "host/core/glue_services.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <list>
#include <mutex>

#include "host/core/session.h"
#include "hostif/services/parser_services.h"
#include "hostif/services/runtime_services.h"

namespace halvex {
namespace {

// Status values of resolve_macro_text.
constexpr int RESOLVE_NO_MEMORY = -3;
constexpr int RESOLVE_UNKNOWN_REFERENCE = -1;

// Numbered system options are names of the host's option table: 4401 says
// whether threaded work is on, 4153 how many threads it may use.
struct NumberedOption {
  int number;
  const char* name;
};
constexpr NumberedOption kNumberedOptions[] = {{4401, "THREADS"}, {4153, "CPUCOUNT"}};

// The items live in a list so that their addresses stay put.
struct ItemEntry {
  std::string name;
  SessionItem item;
};
struct ItemList {
  std::mutex mutex;
  std::list<ItemEntry> items;
};
ItemList g_items;

SessionItem* find_named_item(void* list, int kind, const char* name, size_t length) {
  if (list != &g_items || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_items.mutex);
  for (ItemEntry& e : g_items.items)
    if (e.item.kind == kind && e.name.size() == length && std::memcmp(e.name.data(), name, length) == 0) return &e.item;
  return nullptr;
}

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// &NAME is replaced by the macro variable's value (one level: a value is not
// scanned again); a '.' right after the name ends it and is dropped. A '&'
// not followed by a name stays as it is.
int resolve_macro_text(void*, int, const char* text, size_t length, const char** resolved) {
  if (resolved == nullptr || (text == nullptr && length > 0)) return RESOLVE_UNKNOWN_REFERENCE;
  std::string out;
  for (size_t i = 0; i < length;) {
    if (text[i] != '&' || i + 1 >= length || !name_start(text[i + 1])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t j = i + 1;
    while (j < length && name_char(text[j])) ++j;
    const char* value = macro_get(std::string(text + i + 1, j - i - 1));
    if (value == nullptr) return RESOLVE_UNKNOWN_REFERENCE;
    out += value;
    i = (j < length && text[j] == '.') ? j + 1 : j;
  }
  HostPool* pool = host_instance()->parse_pool;
  char* block = pool ? static_cast<char*>(pool->ops->allocate(pool, out.size() + 1, 0)) : nullptr;
  if (block == nullptr) return RESOLVE_NO_MEMORY;
  std::memcpy(block, out.c_str(), out.size() + 1);
  *resolved = block;
  return static_cast<int>(out.size());
}

int get_system_option_number(int number, double* value) {
  for (const NumberedOption& o : kNumberedOptions)
    if (o.number == number) return value != nullptr && option_number(o.name, value) ? 0 : 1;
  return 1;
}

// Name normalization: under VALIDVARNAME=ANY a name stays as it is; else
// every character that is neither a letter, a digit nor '_' becomes '_', and
// a name that starts with a digit gets a leading '_' (shifted in when there
// is a trailing blank to take, else written over the digit).
void name_normalize(int, char* name, int length) {
  if (name == nullptr || length <= 0) return;
  const char* rule = option_text("VALIDVARNAME");
  if (rule != nullptr && strncasecmp(rule, "ANY", 3) == 0 && (rule[3] == '\0' || rule[3] == ' ')) return;
  int used = length;
  while (used > 0 && name[used - 1] == ' ') --used;
  if (used == 0) return;
  for (int i = 0; i < used; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_') name[i] = '_';
  }
  if (std::isdigit(static_cast<unsigned char>(name[0]))) {
    if (used < length) {
      std::memmove(name + 1, name, static_cast<size_t>(used));
      name[0] = '_';
    } else {
      name[0] = '_';
    }
  }
}

// 64 MB of working buffers per step.
int64_t memory_figure() { return 65536; }

}  // namespace

// The grid texts need nothing further from this host before or after they
// are transcoded.
int glue_t31_s96(void*, const char*) { return 0; }
int glue_t31_s94(void*, const char*, int, char16_t*) { return 0; }

void glue_services_fill(RuntimeServices* table, SessionRecord* session) {
  table->find_named_item = find_named_item;
  table->resolve_macro_text = resolve_macro_text;
  table->get_system_option_number = get_system_option_number;
  table->name_normalize = name_normalize;
  table->memory_figure = memory_figure;
  if (session != nullptr) session->item_list = &g_items;
}

void glue_parser_fill(ParserServices* table) {
  table->t31_s96 = glue_t31_s96;
  table->t31_s94 = glue_t31_s94;
}

void* session_item_list() { return &g_items; }

void session_item_set(const std::string& name, int kind, void* record) {
  std::lock_guard<std::mutex> lock(g_items.mutex);
  for (ItemEntry& e : g_items.items)
    if (e.name == name) {
      e.item.kind = kind;
      e.item.record = record;
      return;
    }
  g_items.items.push_back({name, {}});
  ItemEntry& e = g_items.items.back();
  e.item = {e.name.data(), e.name.size(), kind, record};
}

void session_item_remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_items.mutex);
  g_items.items.remove_if([&](const ItemEntry& e) { return e.name == name; });
}

}  // namespace halvex
