// Wrappers of the glue's host services (see host_access_glue.h).
#include "support/host/host_access_glue.h"

#include <cstdint>

#include "support/host/host_access.h"

namespace {

// The slot `member` of a table, or null when the table is absent, too short
// to hold it (its size word says how far it reaches) or leaves it empty.
template <class Table, class Slot>
Slot slot_of(const Table* table, Slot Table::*member) {
  if (table == nullptr) return nullptr;
  const auto* base = reinterpret_cast<const char*>(table);
  const auto* at = reinterpret_cast<const char*>(&(table->*member));
  if (static_cast<size_t>(at - base) + sizeof(Slot) > table->size) return nullptr;
  return table->*member;
}

const RuntimeServices* runtime() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }
const ParserServices* parser() { return host_table<ParserServices>(HOST_TABLE_PARSER); }
const SortServices* sorts() { return host_table<SortServices>(HOST_TABLE_SORT); }

}  // namespace

SessionItem* host_find_named_item(void* item_list, int kind, const char* name, size_t length) {
  auto find = slot_of(runtime(), &RuntimeServices::find_named_item);
  return find ? find(item_list, kind, name, length) : nullptr;
}

int host_resolve_macro_text(void* macro_table, int mode, const char* text, size_t length, const char** resolved) {
  auto resolve = slot_of(runtime(), &RuntimeServices::resolve_macro_text);
  return resolve ? resolve(macro_table, mode, text, length, resolved) : -1;
}

int host_get_system_option(int number, double* value) {
  auto get = slot_of(runtime(), &RuntimeServices::get_system_option_number);
  return get ? get(number, value) : 1;
}

void* host_macro_table(SessionRecord* session) { return session ? session->macro_table : nullptr; }

int host_t31_s96(void* macro_table, const char* resolved) {
  auto call = slot_of(parser(), &ParserServices::t31_s96);
  return call ? call(macro_table, resolved) : 0;
}

int host_t31_s94(void* macro_table, const char* resolved, int flags, char16_t* block) {
  auto call = slot_of(parser(), &ParserServices::t31_s94);
  return call ? call(macro_table, resolved, flags, block) : 0;
}

int host_sort_run(SortRequest* request) {
  auto run = slot_of(sorts(), &SortServices::sort_run);
  return run ? run(request) : SORT_STATUS_BAD_REQUEST;
}

SortStartFn host_sort_slot5() { return slot_of(sorts(), &SortServices::file_sort_start); }
SortFinishFn host_sort_slot6() { return slot_of(sorts(), &SortServices::file_sort_finish); }
