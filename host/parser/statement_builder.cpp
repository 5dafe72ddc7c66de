// The grammar's actions: statement nodes, flags, option entries, lists of
// codes, numbers, texts and variables, data-set names and the semantic-action
// hook. Every list grows in the stream's storage; every index is checked
// against the node's entry count.
#include <cmath>
#include <cstring>

#include "host/core/log.h"
#include "host/parser/parser_internal.h"
#include "host/parser/parser_messages.h"
#include "hostif/services/runtime_services.h"
#include "hostif/missing_value.h"

namespace halvex {
namespace {

// Action kinds of the statement grammars.
enum ActionKind : int {
  ACT_BEGIN_PROC = 1,
  ACT_BEGIN_SHARED = 2,
  ACT_BEGIN_NODE = 3,
  ACT_END_NODE = 4,
  ACT_FLAG = 5,
  ACT_VALUE = 6,
  ACT_APPEND = 7,
  ACT_CURRENT = 8,
  ACT_VARIABLE = 9,
  ACT_FORM = 10,
  ACT_DS_NAME_END = 15,
  ACT_DATASET = 17,
  ACT_DATA_END = 18,
  ACT_NUMBER_LIST = 19,
  ACT_CHECK = 20,
  ACT_CODE = 22,
  ACT_BY = 29,
  ACT_DS_NAME = 30,
  ACT_CLASS_POSITION = 31,
  ACT_SET = 33,
  ACT_DS_OPTIONS = 36,
  ACT_SEMANTIC = 39,
};

// Entry modes of kind 8 and of the lists.
enum ListMode : int { LIST_CODES = 1, LIST_VARIABLES = 3, LIST_NUMBERS = 4, LIST_TEXTS = 5 };

constexpr int kTextArg = 5;             // kind 6/7 argument: a name or text follows
constexpr int kQuotedArg = 256;         // kind 6 third argument: a quoted string
constexpr int kInputDataSet = 1;        // kind 17 mode
constexpr int kInputEntry = 4;          // entry of DATA= (kind 18)
constexpr int kMaxListItems = 1000000;  // longest list a statement may build
constexpr int kMaxFlag = 8 * STATEMENT_FLAG_BYTES - 1;

bool numeric_token(const ParserToken* t) {
  return t && (t->terminal == LEX_INT || t->terminal == LEX_NBR || t->terminal == LEX_DATE || t->terminal == LEX_TIME ||
               t->terminal == LEX_DATETIME);
}

std::string number_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

}  // namespace

StatementBuilder::StatementBuilder(ParserTokenStream* stream, ParseContext* pc, int mode)
    : stream_(stream), pc_(pc), mode_(mode), initial_head_(pc->statements) {
  // A later parse of the same step continues the statement list, whose
  // first node is the procedure statement.
  proc_node_ = pc->statements;
}

void StatementBuilder::fail(int message, const ParserToken* at, const std::string& a, const std::string& b,
                            const std::string& c) {
  parser_message(message, at ? at->line : 0, at ? at->column : 0, a, b, c);
  pc_->status = STEP_RC_INVALID;
}

void StatementBuilder::begin_statement() {
  node_ = nullptr;
  current_entry_ = -1;
  current_mode_ = 0;
  in_by_ = false;
  by_descending_ = false;
  enabled = true;
}

void StatementBuilder::finish() {
  // The nodes of this parse were kept newest first, in front of the list
  // that was there before; give them statement order after it.
  StatementNode* added = nullptr;
  StatementNode* n = pc_->statements;
  while (n && n != initial_head_) {
    StatementNode* next = n->next;
    n->next = added;
    added = n;
    n = next;
  }
  if (!initial_head_) {
    pc_->statements = added;
    return;
  }
  StatementNode* tail = initial_head_;
  while (tail->next) tail = tail->next;
  tail->next = added;
  pc_->statements = initial_head_;
}

StatementNode* StatementBuilder::new_node(int n, const ParserToken* keyword) {
  if (n < 0 || n > 4096) n = 0;
  auto* node = static_cast<StatementNode*>(stream_alloc(stream_, sizeof(StatementNode)));
  // Entries 0..n, and one zero entry after the last.
  node->entries = static_cast<OptionEntry*>(stream_alloc(stream_, sizeof(OptionEntry) * size_t(n + 2)));
  node->entry_count = n + 1;
  std::memset(node->name, ' ', sizeof node->name);
  if (keyword) {
    size_t len = std::min<size_t>(keyword->length, sizeof node->name);
    std::memcpy(node->name, keyword->upper, len);
  }
  node->next = pc_->statements;  // the statement being read heads the list
  pc_->statements = node;
  pc_->current = node;
  return node;
}

OptionEntry* StatementBuilder::entry(int e) {
  StatementNode* target = node_;
  return statement_entry(target, e);
}

namespace {

// Appends a value to an entry's list of T, doubling its block from the token
// stream when full. The capacity lives in the upper half of the value word.
template <class T>
bool list_append(ParserTokenStream* stream, OptionEntry* en, T v) {
  if (!en || en->count >= kMaxListItems) return false;
  int32_t cap;
  std::memcpy(&cap, reinterpret_cast<char*>(&en->number) + 4, 4);
  if (en->count >= cap) {
    int32_t ncap = cap ? cap * 2 : 8;
    auto* p = static_cast<T*>(stream_alloc(stream, sizeof(T) * size_t(ncap)));
    if (en->items && en->count) std::memcpy(p, en->items, sizeof(T) * size_t(en->count));
    en->items = p;
    std::memcpy(reinterpret_cast<char*>(&en->number) + 4, &ncap, 4);
  }
  static_cast<T*>(en->items)[en->count++] = v;
  en->given = 1;
  return true;
}

}  // namespace

void StatementBuilder::list_append_i32(OptionEntry* en, int32_t v) { list_append(stream_, en, v); }

void StatementBuilder::list_append_f64(OptionEntry* en, double v) {
  if (list_append(stream_, en, v)) en->list_mode = LIST_NUMBERS;
}

void StatementBuilder::list_append_text(OptionEntry* en, const char* text, int32_t n) {
  if (!en) return;
  auto* list = static_cast<ParserTextList*>(en->items);
  if (!list) {
    list = static_cast<ParserTextList*>(stream_alloc(stream_, sizeof(ParserTextList)));
    en->items = list;
  }
  if (list->count >= kMaxListItems) return;
  if (list->count >= list->capacity) {
    int32_t ncap = list->capacity ? list->capacity * 2 : 4;
    auto* p = static_cast<ParserTextList::Item*>(stream_alloc(stream_, sizeof(ParserTextList::Item) * size_t(ncap)));
    if (list->count) std::memcpy(p, list->items, sizeof(ParserTextList::Item) * size_t(list->count));
    list->items = p;
    list->capacity = ncap;
  }
  char* copy = static_cast<char*>(stream_alloc(stream_, size_t(n) + 1));
  std::memcpy(copy, text, size_t(n));
  list->items[list->count++] = {copy, n};
  en->count = list->count;
  en->given = 1;
  en->list_mode = LIST_TEXTS;
}

bool StatementBuilder::check_number(int, const ParserToken* tok, int nargs, int lo, int hi) {
  if (!numeric_token(tok)) return true;  // an inserted token: the repair has reported it
  double v = tok->number;
  if (is_host_missing(v)) return true;
  bool ok = v >= lo && (nargs < 2 || v <= hi);
  if (!ok) {
    std::string range =
        nargs < 2 ? "at least " + std::to_string(lo) : "from " + std::to_string(lo) + " to " + std::to_string(hi);
    fail(PMSG_OUT_OF_RANGE, tok, tok->text, range);
  }
  return ok;
}

void StatementBuilder::variable_item(int form, const std::vector<const ParserToken*>& body,
                                     const std::vector<int>& body_symbols) {
  // The names of the item are its NAMEX symbols, in order.
  std::vector<const ParserToken*> names;
  for (size_t i = 0; i < body.size(); ++i)
    if (body_symbols[i] == LEX_NAME && body[i]) names.push_back(body[i]);
  OptionEntry* en = entry(current_entry_);
  if (!en) return;
  VariableListItem item{form, {}, {}};
  const ParserToken* at = names.empty() ? (body.empty() ? nullptr : body[0]) : names[0];
  if (!names.empty()) item.first = std::string_view(names.front()->text, names.front()->length);
  if (names.size() > 1) item.last = std::string_view(names.back()->text, names.back()->length);
  if (form >= 1 && form <= 6 && names.empty()) return;  // inserted by a repair
  std::vector<int32_t> numbers;
  std::string why;
  int rc = parser_resolve_variables(pc_->data_context, item, numbers, why);
  if (rc == RESOLVE_NOT_FOUND) {
    fail(PMSG_VARIABLE_NOT_FOUND, at, why.empty() ? std::string(item.first) : why);
    return;
  }
  if (rc != RESOLVE_OK) {
    std::string written = std::string(item.first);
    if (form >= 2 && form <= 5) written += "-" + std::string(item.last);
    if (form == 6) written += ":";
    if (form == 7) written = "_NUMERIC_";
    if (form == 8) written = "_CHARACTER_";
    if (form == 9) written = "_ALL_";
    fail(PMSG_VARIABLE_LIST, at, written, why);
    return;
  }
  for (int32_t v : numbers) {
    list_append_i32(en, v);
    if (in_by_ && current_entry_ == 0) by_variables_for_parse().push_back({v, by_descending_});
  }
  en->list_mode = uint8_t(current_mode_ ? current_mode_ : LIST_VARIABLES);
  by_descending_ = false;
}

void StatementBuilder::number_item_end(const ParserToken* at) {
  OptionEntry* en = entry(current_entry_);
  if (!en) return;
  if (item_bad_by_) return;  // reported when read
  if (!item_to_) {
    list_append_f64(en, item_start_);
    return;
  }
  double by = item_has_by_ ? item_by_ : 1.0;
  double span = item_end_ - item_start_;
  if (by == 0 || (span != 0 && (span > 0) != (by > 0)) || !std::isfinite(span / by)) {
    fail(PMSG_BAD_RANGE, at, number_text(item_start_), number_text(item_end_), number_text(by));
    return;
  }
  // A small tolerance keeps 0 TO 1 BY 0.1 at eleven items.
  double count = std::floor(span / by + 1e-9) + 1;
  if (count > kMaxListItems) {
    fail(PMSG_TOO_MANY_ITEMS, at, std::to_string(kMaxListItems));
    return;
  }
  for (int64_t j = 0; j < int64_t(count); ++j) list_append_f64(en, item_start_ + double(j) * by);
}

void StatementBuilder::run(const GrammarView& g, int a, const std::vector<const ParserToken*>& body,
                           const std::vector<int>& body_symbols, const ParserToken* next) {
  if (!enabled) return;
  const int kind = g.action_kind(a);
  const int nargs = g.action_arg_count(a);
  auto arg = [&](int i) { return i < nargs ? g.action_arg(a, i) : 0; };
  if (mode_ & 1) {
    std::string t = "action " + std::to_string(a) + " kind " + std::to_string(kind);
    for (int i = 0; i < nargs; ++i) t += (i ? "," : " (") + std::to_string(arg(i));
    if (nargs) t += ")";
    parser_message(PMSG_TRACE_SEMANTIC, next ? next->line : 0, next ? next->column : 0, t);
  }
  switch (kind) {
    case ACT_BEGIN_PROC:
      break;  // the node comes with kind 3 and heads the list
    case ACT_BEGIN_NODE:
      node_ = new_node(arg(0), next);
      if (!proc_node_) proc_node_ = node_;
      break;
    case ACT_BEGIN_SHARED:
      node_ = proc_node_;
      if (!node_) {
        fail(PMSG_NO_PROCEDURE_STATEMENT, next, next ? next->text : "");
        enabled = false;
        return;
      }
      pc_->current = node_;
      break;
    case ACT_END_NODE:
      break;
    case ACT_FLAG:
      if (node_ && arg(0) >= 0 && arg(0) <= kMaxFlag) statement_set_flag(node_, arg(0));
      break;
    case ACT_SET:
      if (OptionEntry* en = entry(arg(0))) {
        en->given = 1;
        en->number = arg(1);
      }
      break;
    case ACT_VALUE: {
      OptionEntry* en = entry(arg(0));
      if (!en || !next) break;
      if (nargs >= 2 && arg(1) == kTextArg) {
        // A name or quoted string: text and its length in the count.
        char* copy = static_cast<char*>(stream_alloc(stream_, size_t(next->length) + 1));
        std::memcpy(copy, next->text, next->length);
        en->items = copy;
        en->count = next->length;
        en->given2 = 1;
        en->list_mode = LIST_TEXTS;
        (void)kQuotedArg;
      } else if (numeric_token(next)) {
        en->given = 1;
        en->number = next->number;
      }
      break;
    }
    case ACT_APPEND: {
      OptionEntry* en = entry(arg(0));
      if (!en || !next) break;
      if (arg(1) == kTextArg) {
        if (next->terminal == LEX_QS) list_append_text(en, next->text, next->length);
      } else if (numeric_token(next)) {
        list_append_f64(en, next->number);
      }
      break;
    }
    case ACT_CURRENT:
      current_entry_ = arg(0);
      current_mode_ = arg(1);
      if (arg(0) == 2 && node_) {  // a CLASS variable item begins
        const OptionEntry* en = entry(2);
        class_item_start_ = en ? en->count : 0;
      }
      if (OptionEntry* en = entry(current_entry_)) en->list_mode = uint8_t(current_mode_);
      break;
    case ACT_CODE:
      list_append_i32(entry(current_entry_), -arg(0));
      break;
    case ACT_CLASS_POSITION:
      // The position (from 1) of the first variable of the CLASS item read.
      list_append_i32(entry(arg(0)), class_item_start_ + 1);
      break;
    case ACT_VARIABLE:
      break;
    case ACT_FORM:
      variable_item(arg(0), body, body_symbols);
      break;
    case ACT_DATASET: {
      OptionEntry* en = entry(arg(0));
      // The data set name is the first token of the body's last nonterminal
      // (the data set name, after the option keyword and '=').
      const ParserToken* name = nullptr;
      for (size_t i = 0; i < body.size(); ++i)
        if (body_symbols[i] >= g.start_symbol() && body[i]) name = body[i];
      if (!en || !name) break;
      // A quoted name is a file's path: the opener is given it in quotes, as
      // written, so that it is not read as a library and a member.
      std::string written(name->text, size_t(name->length));
      if (name->terminal == LEX_QS) written = "'" + written + "'";
      std::string why;
      HostDataSet* ds = parser_open_dataset(written, arg(1), why);
      if (!ds) {
        fail(PMSG_DATASET, name, written, why);
        break;
      }
      en->given = 1;
      en->items = ds;
      if (arg(1) == kInputDataSet) pc_->data_context = ds;
      break;
    }
    case ACT_DATA_END: {
      OptionEntry* en = entry(kInputEntry);
      if (en && !en->given) {
        std::string why;
        if (HostDataSet* ds = parser_open_dataset({}, kInputDataSet, why)) {
          en->given = 1;
          en->items = ds;
        }
      }
      if (en && en->given) pc_->data_context = static_cast<HostDataSet*>(en->items);
      break;
    }
    case ACT_NUMBER_LIST:
      switch (arg(0)) {
        case 1:
          item_start_ = numeric_token(next) ? next->number : 0;
          item_to_ = item_has_by_ = item_bad_by_ = false;
          item_token_ = next;
          break;
        case 2:
          item_to_ = true;
          item_end_ = numeric_token(next) ? next->number : item_start_;
          break;
        case 3:
          item_has_by_ = true;
          item_by_ = numeric_token(next) ? next->number : 1;
          break;
        case 5: {
          item_bad_by_ = true;
          const ParserToken* by = nullptr;
          for (const ParserToken* t : body)
            if (t) by = t;
          fail(PMSG_BY_NOT_NUMBER, by ? by : item_token_, by ? by->text : "");
          break;
        }
        case 4:
          number_item_end(item_token_);
          break;
        default:
          break;
      }
      break;
    case ACT_CHECK:
      check_number(a, next, nargs, arg(0), arg(1));
      break;
    case ACT_BY:
      switch (arg(0)) {
        case 1:
          in_by_ = true;
          by_descending_ = false;
          break;
        case 2:
          by_descending_ = true;
          break;
        case 3:
          set_by_notsorted(true);
          break;
        default:
          in_by_ = false;
          break;
      }
      break;
    case ACT_SEMANTIC:
      if (pc_->semantic_action && pc_->status == 0) {
        ParserActionRecord rec{int16_t(arg(0)), 0};
        pc_->semantic_action(pc_->parser_area_1, next, &rec);
      }
      break;
    case ACT_DS_NAME:
    case ACT_DS_OPTIONS:
    case ACT_DS_NAME_END:
    default:
      break;
  }
}

}  // namespace halvex
