// Test harness: one procedure step's text read through the host parser with
// the CENSURV grammar, against a data set with a fixed list of variables.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "host/core/session.h"
#include "host/parser/parser_services.h"
#include "procedure/grammar/grammar_descriptor.h"
#include "support/statements/parse_context.h"
#include "tests/common/test_host.h"

namespace parser_test {

// Variables of the test data set, numbered from 1 in this order.
inline std::vector<std::string>& variables() {
  // Built on the first call and, as the function is inline, one list for the whole test program.
  // Callers get a reference and may replace the names, which changes the numbers find_var gives
  // from then on; with this list g is 3 and time is 13.
  static std::vector<std::string> v = {"l", "r",  "g",  "s1", "s2",   "f", "a", "b",
                                       "c", "x1", "x2", "x3", "time", "s", "y"};
  return v;
}

inline std::string upper(std::string s) {
  // The cast matters: std::toupper is undefined for a negative char other than EOF.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline int find_var(std::string_view name) {
  for (size_t i = 0; i < variables().size(); ++i)
    if (upper(variables()[i]) == upper(std::string(name))) return int(i) + 1;
  // Numbers start at 1, so 0 is free to mean not found.
  return 0;
}

// Resolves names, ranges by position (a-b, a--b), prefixes and _ALL_.
inline int resolver(HostDataSet*, const halvex::VariableListItem& item, std::vector<int32_t>& out, std::string& why) {
  switch (item.form) {
    case 1: {
      int v = find_var(item.first);
      if (!v) {
        why = std::string(item.first);
        return halvex::RESOLVE_NOT_FOUND;
      }
      out.push_back(v);
      return 0;
    }
    case 2:
    case 3: {
      int a = find_var(item.first), b = find_var(item.last);
      // A missing name gives 0 and is refused, as is a reversed range; a range whose two ends are
      // the same gives one variable.
      if (!a || !b || b < a) {
        why = "the range is not in the data set";
        return halvex::RESOLVE_INVALID;
      }
      for (int v = a; v <= b; ++v) out.push_back(v);
      return 0;
    }
    case 6: {
      std::string p = upper(std::string(item.first));
      // Both sides are upper-cased, and rfind with position 0 matches at the start only: the
      // prefix x picks x1, x2 and x3, numbers 10, 11 and 12.
      for (size_t i = 0; i < variables().size(); ++i)
        if (upper(variables()[i]).rfind(p, 0) == 0) out.push_back(int(i) + 1);
      if (out.empty()) {
        why = "no variable begins with " + std::string(item.first);
        return halvex::RESOLVE_INVALID;
      }
      return 0;
    }
    case 9:
      for (size_t i = 0; i < variables().size(); ++i) out.push_back(int(i) + 1);
      return 0;
    default:
      why = "not supported by the test data set";
      return halvex::RESOLVE_INVALID;
  }
}

// One step read without the procedure's hooks: the statement list stays
// for inspection, errors leave the status set.
class ParsedStep {
 public:
  explicit ParsedStep(const std::string& text, StatementHookBlock* hooks = nullptr) {
    // Members are built before this body runs, so host_ already exists here. Text and parse
    // context must be in place before read_statements, and the log is taken last so that it holds
    // the messages of the reading.
    halvex::parser_set_variable_resolver(resolver);
    halvex::parser_set_dataset_opener(nullptr);
    halvex::parser_set_step_text(text.data(), text.size(), 1);
    create_parse_context();
    pc_ = current_parse_context();
    grammar_ = build_grammar_descriptor();
    read_statements(nullptr, grammar_, hooks, nullptr);
    log_ = host_.take_log();
  }
  ~ParsedStep() { halvex::parser_set_variable_resolver(nullptr); }

  ParseContext* pc() const { return pc_; }
  const std::string& log() const { return log_; }
  // The k-th statement node (0: the procedure statement).
  const StatementNode* node(int k) const {
    // Ends as null when the list has k nodes or fewer, so callers must check before they use the
    // result.
    const StatementNode* n = pc_->statements;
    while (n && k-- > 0) n = n->next;
    return n;
  }
  int count() const {
    int c = 0;
    for (const StatementNode* n = pc_->statements; n; n = n->next) ++c;
    return c;
  }

 private:
  censurv_test::TestHost host_;
  ParseContext* pc_ = nullptr;
  GrammarDescriptor* grammar_ = nullptr;
  std::string log_;
};

inline std::string name_of(const StatementNode* n) {
  std::string s(n->name, sizeof n->name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
inline std::vector<int32_t> ints(const OptionEntry* e) {
  // Mode 4 holds doubles, which must not be read as int32; it and mode 5 count as no integer list,
  // and the caller sees an empty vector.
  if (!e || !e->items || e->list_mode == 4 || e->list_mode == 5) return {};
  auto* p = static_cast<const int32_t*>(e->items);
  return std::vector<int32_t>(p, p + e->count);
}
inline std::vector<double> doubles(const OptionEntry* e) {
  if (!e || !e->items || e->list_mode != 4) return {};
  auto* p = static_cast<const double*>(e->items);
  return std::vector<double>(p, p + e->count);
}

}  // namespace parser_test
