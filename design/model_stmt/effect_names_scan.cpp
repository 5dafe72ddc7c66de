// The names of the EFFECT statements, gathered at the first action of a
// parse: the first name of each EFFECT statement before the MODEL statement,
// in statement order. A name may be neither a data-set variable nor the name
// of an earlier EFFECT statement.
#include <cstring>
#include <string_view>
#include <vector>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "design/model_stmt/member_names.h"
#include "design/model_stmt/model_stmt_context.h"
#include "design/model_stmt/name_equal.h"
#include "hostif/message_ids.h"

namespace {}  // namespace

int model_stmt_scan_effect_names() {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  if (s == nullptr || p == nullptr) return 0;
  s->effect_names_ready = 1;
  std::vector<const StatementNode*> effect_statements;
  for (const StatementNode* n = p->statements; n != nullptr; n = n->next) {
    if (model_stmt::statement_name(n) == "MODEL") break;
    if (std::memcmp(n->name, "EFFECT ", 7) != 0) continue;
    const OptionEntry* names = statement_entry(n, 1);
    if (names == nullptr || names->items == nullptr) {
      s->effect_names_ready = 0;  // not read yet: scan again at the next action
      return 0;
    }
    effect_statements.push_back(n);
  }
  if (effect_statements.empty()) return 0;
  auto** kept = static_cast<char**>(
      host_pool_alloc(g_host->general_pool, sizeof(char*) * effect_statements.size(), HOST_BLOCK_ZEROED));
  if (kept == nullptr) return p->status = STEP_RC_NO_MEMORY;
  int count = 0;
  for (const StatementNode* n : effect_statements) {
    std::string_view name = model_stmt::name_list_item(statement_entry(n, 1), 0);
    int number = 0;
    if (p->data_context != nullptr &&
        host_find_variable(p->data_context, name.data(), int(name.size()), &number, 0) == 0 && number != 0)
      return model_stmt::fail_name(MSG_EFFECT_NAME_IS_VARIABLE, name.data(), int(name.size()));
    for (int j = 0; j < count; ++j)
      if (model_stmt::names_equal(kept[j], int(std::strlen(kept[j])), name.data(), int(name.size())))
        return model_stmt::fail_name(MSG_REPEATED_EFFECT_NAME, name.data(), int(name.size()));
    char* copy = static_cast<char*>(host_pool_alloc(g_host->general_pool, name.size() + 1, HOST_BLOCK_ZEROED));
    if (copy == nullptr) return p->status = STEP_RC_NO_MEMORY;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    kept[count++] = copy;
  }
  s->effect_names = kept;
  s->effect_name_count = count;
  return 0;
}
