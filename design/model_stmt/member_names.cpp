// Names of the things an effect's member codes stand for.
#include "design/model_stmt/member_names.h"

#include "design/records/design_host.h"
#include "design/model_stmt/model_stmt_context.h"
#include "support/host/host_access_parser.h"
#include "support/host/host_access_data.h"

namespace model_stmt {

HostVarInfo* variable_info(int32_t number) {
  ModelStatementState* s = state();
  HostVarInfo* info = nullptr;
  if (s != nullptr && s->var_info != nullptr) {
    if (s->var_info(number, &info) != 0) return nullptr;
    return info;
  }
  ParseContext* p = pc();
  if (p == nullptr || host_var_info(p->data_context, number, &info) != 0) return nullptr;
  return info;
}

int32_t list_variable(int list, int32_t index) {
  const OptionEntry* e = proc_entry(list);
  if (e == nullptr || e->items == nullptr || index < 0 || index >= e->count) return 0;
  return static_cast<const int32_t*>(e->items)[index];
}

int name_list_count(const OptionEntry* entry) {
  return (entry != nullptr && entry->items != nullptr) ? host_list_count(entry->items) : 0;
}

std::string_view name_list_item(const OptionEntry* entry, int index) {
  if (entry == nullptr || entry->items == nullptr) return {};
  const char* text = nullptr;
  int32_t length = 0;
  if (host_list_item_text(entry->items, index, &text, &length) != 0 || text == nullptr) return {};
  return {text, size_t(length)};
}

std::string_view member_name(const EffectSpec* effect, int32_t code, bool continuous) {
  ModelStatementState* s = state();
  if (s == nullptr) return {};
  if (code <= EFFECT_CODE_STATEMENT_BASE) {
    int32_t j = -code + EFFECT_CODE_STATEMENT_BASE;
    return (j < s->effect_name_count) ? std::string_view(s->effect_names[j]) : std::string_view();
  }
  if (code <= -2) {
    int32_t k = -code - 2;
    return (k < s->new_var_count) ? std::string_view(s->new_var_names[k]) : std::string_view();
  }
  if (!continuous) {
    ParseContext* p = pc();
    if (effect != nullptr && effect->kind == EFFECT_KIND_RESPONSE && p != nullptr) {
      const OptionEntry* names = statement_entry(p->current, 1);
      if (name_list_count(names) > 0) return name_list_item(names, code);
    }
    if (s->factors_entry) return name_list_item(proc_entry(s->factors_entry), code);
  }
  HostVarInfo* info = variable_info(list_variable(continuous ? 1 : 2, code));
  return info ? std::string_view(info->name, size_t(info->name_length)) : std::string_view();
}

}  // namespace model_stmt
