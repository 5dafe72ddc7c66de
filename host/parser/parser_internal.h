// Inside the host's statement parser: the token stream of a step, the view
// of a grammar's tables, the statement builder that carries out the grammar's
// actions, and the storage of what the parse builds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/parser/lexer.h"
#include "host/parser/parser_services.h"
#include "hostif/statement.h"

struct ParserTokenStream {
  std::deque<ParserToken> tokens;                    // the step's tokens; the last is the end-of-input token
  std::deque<std::string> strings;                   // text and upper-case text of the tokens
  std::vector<halvex::LexError> lex_errors;          // reported when the parse starts
  size_t position = 0;                               // index of the parser's current token
  int flags[64] = {};                                // stream flags (30: capture attached)
  CaptureBuffer* buffer = nullptr;                   // attached capture buffer, or null
  std::vector<std::unique_ptr<std::byte[]>> blocks;  // what the parse built (nodes, lists)
  const ParserToken* current_override = nullptr;     // token shown as current (inserted tokens)
};

namespace halvex {

// Zero-filled storage that lives as long as the step's token stream.
void* stream_alloc(ParserTokenStream* s, size_t bytes);
// A token made by the parser (an inserted token of a repair).
const ParserToken* stream_make_token(ParserTokenStream* s, int terminal, const std::string& text, int line, int column);
// The stream of the running step (an empty one when no text was set).
ParserTokenStream* current_stream();

// Read-only view of a grammar's tables (formats: tools/lalr/lalr_gen.py).
class GrammarView {
 public:
  explicit GrammarView(const GrammarDescriptor* d);
  int terminals() const { return nterm_; }
  int start_symbol() const { return start_; }
  int end_terminal() const { return nterm_; }  // "$$$"
  // 0 error; s + 1 shift to s; -(p + 1) reduce production p.
  int action(int state, int terminal) const;
  int go(int state, int nonterminal) const;  // -1 when there is none
  int body_length(int p) const { return bodies_[starts_[p]]; }
  // Body symbol i (from 0, in written order) of production p; < 0 is an action.
  int body_symbol(int p, int i) const { return bodies_[starts_[p] + body_length(p) - i]; }
  int left_side(int p) const { return start_ + lhs_[p]; }
  int action_kind(int a) const { return kinds_[a - 1]; }
  int action_arg_count(int a) const { return args_[arg_offsets_[a - 1]]; }
  int action_arg(int a, int i) const { return args_[arg_offsets_[a - 1] + 1 + i]; }
  std::string token_text(int t) const;
  int delete_cost(int t) const { return (t >= 1 && t <= nterm_) ? del_[t - 1] : 10; }
  int insert_cost(int t) const { return (t >= 1 && t <= nterm_) ? ins_[t - 1] : 127; }
  int max_cost() const { return max_cost_; }
  // The keyword terminal of an upper-case word (a keyword spelt with a
  // trailing "$" is typed without it), or 0.
  int keyword(const std::string& upper) const;
  // The terminal of a punctuation character, or 0.
  int punctuation(const std::string& text) const;
  // True for a keyword terminal that messages may list (not a hidden alias).
  bool shown_keyword(int t) const;

 private:
  int nterm_, start_, nstates_, classes_, max_cost_;
  const int16_t *bodies_, *starts_, *lhs_, *lr_, *goto_bases_, *kinds_, *arg_offsets_, *args_, *text_offsets_;
  const uint8_t *texts_, *del_, *ins_;
  std::unordered_map<std::string, int> keywords_;
  std::unordered_map<std::string, int> punctuation_;
  std::vector<int> shown_keywords_;  // keyword terminals without a trailing "$", ascending
};

// Carries out the grammar's actions: builds the StatementNodes and their
// option entries in the ParseContext.
class StatementBuilder {
 public:
  StatementBuilder(ParserTokenStream* stream, ParseContext* pc, int mode);
  // Runs action a; `body` holds the first token of each body symbol read so
  // far (null for none), `lookahead` the token that follows.
  void run(const GrammarView& g, int a, const std::vector<const ParserToken*>& body,
           const std::vector<int>& body_symbols, const ParserToken* lookahead);
  // Statement start and end (the list keeps the statement being read first).
  void begin_statement();
  void finish();        // puts the list in statement order
  bool enabled = true;  // false after a syntax error in the statement

 private:
  OptionEntry* entry(int e);
  void list_append_i32(OptionEntry* en, int32_t v);
  void list_append_f64(OptionEntry* en, double v);
  void list_append_text(OptionEntry* en, const char* text, int32_t n);
  StatementNode* new_node(int n, const ParserToken* keyword);
  void fail(int message, const ParserToken* at, const std::string& a = {}, const std::string& b = {},
            const std::string& c = {});
  void variable_item(int form, const std::vector<const ParserToken*>& body, const std::vector<int>& body_symbols);
  void number_item_end(const ParserToken* at);
  bool check_number(int a, const ParserToken* tok, int nargs, int lo, int hi);

  ParserTokenStream* stream_;
  ParseContext* pc_;
  int mode_;
  StatementNode* initial_head_ = nullptr;  // the list as it was before this parse
  StatementNode* node_ = nullptr;          // node that receives the entries
  StatementNode* proc_node_ = nullptr;     // the procedure statement's node
  int current_entry_ = -1;
  int current_mode_ = 0;
  int32_t class_item_start_ = 0;  // entry 2's count when the CLASS item began
  bool in_by_ = false;
  bool by_descending_ = false;
  // number-list item
  double item_start_ = 0, item_end_ = 0, item_by_ = 1;
  bool item_to_ = false, item_has_by_ = false, item_bad_by_ = false;
  const ParserToken* item_token_ = nullptr;
};

// Text list of an option entry (kind 7 with 5).
struct ParserTextList {
  int32_t count;     // items
  int32_t capacity;  // room in `items`
  struct Item {
    const char* text;  // the text (not NUL-terminated)
    int32_t length;    // its length in bytes
  } * items;
};

// Runs the parser over the stream's tokens (run_statement_parser).
int run_parser(ParserTokenStream* stream, GrammarDescriptor* grammar, ParseContext* pc, int mode,
               StatementHookBlock* hooks);

// The BY variables that the parse collects (parser_by_variables).
std::vector<ParsedByVariable>& by_variables_for_parse();
void set_by_notsorted(bool on);

// Upper case of a text (ASCII letters).
std::string upper_ascii(const std::string& s);

}  // namespace halvex
