// The LR driver: reads the step's statements one at a time (each parse is
// one statement with its ';', then "$$$"), calls the statement hooks, carries
// out the grammar's actions at their places, and repairs a syntax error by
// the cheapest insertions and deletions that let the statement go on.
//
// Hook positions called here (StatementHookBlock):
//   entry 1 second  first token of a statement
//   entry 5 second  first token of every statement after the first
//   entry 1 first   end of a statement (also of one that was ignored)
//   entry 2 second  RUN ending the step;  entry 0 second  QUIT ending it
// Keywords are not reserved: a name is read as a keyword only where the
// keyword can stand (and the token after it fits), else as a name.
#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <set>

#include "host/core/log.h"
#include "host/parser/parser_internal.h"
#include "host/parser/parser_messages.h"
#include "host/parser/syntax_messages.h"
#include "hostif/services/runtime_services.h"

namespace halvex {
namespace {

constexpr int kEndOfStatementLookahead = 0;  // the terminal after "$$$" (accept)
constexpr int kMaxRepairNodes = 1500;        // search budget of one repair
constexpr int kMaxRepairsPerStatement = 5;   // then the rest of the statement is ignored
constexpr int kMaxRepairDeletions = 4;
constexpr size_t kMaxRepairEdits = 3;          // insertions and deletions of one repair
constexpr int kMaxRepairPushes = 20000;        // search nodes made by one repair
constexpr int kMaxReductionsPerToken = 10000;  // guard against a runaway table
constexpr int kMaxStatementTokens = 1000000;

struct Frame {
  int state;
  const ParserToken* value;  // first token of the symbol, or null
  int symbol;
};

// One edit of a repair.
struct Edit {
  bool insert;  // true: insert `terminal`; false: delete the next real token
  int terminal;
};

class Driver {
 public:
  Driver(ParserTokenStream* s, const GrammarView& g, ParseContext* pc, StatementBuilder& b, StatementHookBlock* hooks,
         int mode)
      : s_(s), g_(g), pc_(pc), b_(b), hooks_(hooks), mode_(mode) {}

  // Parses the statements up to RUN, QUIT or the end of the text.
  void run() {
    if (s_->tokens.empty()) return;
    // The step text may begin with PROC; the grammar begins at the name.
    if (is_word(s_->position, "PROC")) {
      ++s_->position;
      if (tok(s_->position).terminal == LEX_NAME) procedure_ = tok(s_->position).upper;
    }
    bool first = true;
    while (parse_statement(first)) first = false;
  }

 private:
  const ParserToken& tok(size_t i) const { return s_->tokens[std::min(i, s_->tokens.size() - 1)]; }
  bool is_word(size_t i, const char* w) const {
    const ParserToken& t = tok(i);
    return t.terminal == LEX_NAME && std::string(t.upper) == w;
  }

  int call(StatementHookFn f, const ParserToken* current) {
    if (!f) return 0;
    s_->current_override = current;
    int r = f();
    s_->current_override = nullptr;
    return r;
  }

  // Terminal of a token by its lexical class alone.
  int base_terminal(const ParserToken& t) const {
    switch (t.terminal) {
      case LEX_EOF:
        return g_.end_terminal();
      case LEX_UNKNOWN:
        return -1;
      case LEX_LPAREN:
      case LEX_RPAREN:
      case LEX_COMMA:
      case LEX_MINUS:
      case LEX_SLASH:
      case LEX_COLON:
      case LEX_EQUALS: {
        int p = g_.punctuation(t.text);
        return p ? p : -1;
      }
      default:
        return t.terminal;
    }
  }

  // Applies the reductions that terminal t calls for and shifts it, on a
  // copy of the states; false when t is an error there.
  bool try_shift(std::vector<int>& st, int t) const {
    if (t < 0) return false;
    for (int guard = 0; guard < kMaxReductionsPerToken; ++guard) {
      int a = g_.action(st.back(), t);
      if (a == 0) return false;
      if (a > 0) {
        st.push_back(a - 1);
        return true;
      }
      int p = -a - 1;
      if (p == 0) return true;  // accept
      int n = 0;
      for (int i = 0; i < g_.body_length(p); ++i)
        if (g_.body_symbol(p, i) >= 0) ++n;
      if (n >= int(st.size())) return false;
      st.resize(st.size() - size_t(n));
      int to = g_.go(st.back(), g_.left_side(p));
      if (to < 0) return false;
      st.push_back(to);
    }
    return false;
  }
  bool can_shift(const std::vector<int>& st, int t) const {
    std::vector<int> c(st);
    return try_shift(c, t);
  }

  // Terminal of real token i where the parser stands at `st`.
  int classify(const std::vector<int>& st, size_t i) const {
    const ParserToken& t = tok(i);
    int base = base_terminal(t);
    if (base == LEX_VLITERAL && !can_shift(st, base) && can_shift(st, LEX_NAME)) return LEX_NAME;
    if (base != LEX_NAME) return base;
    int kw = g_.keyword(t.upper);
    if (!kw) return base;
    std::vector<int> after_kw(st);
    bool kw_ok = try_shift(after_kw, kw);
    if (!kw_ok) return base;
    if (!can_shift(st, base)) return kw;
    // Both fit: the keyword when the next token fits after it.
    const ParserToken& n = tok(i + 1);
    int nb = base_terminal(n);
    if (can_shift(after_kw, nb)) return kw;
    if (nb == LEX_NAME) {
      int nk = g_.keyword(n.upper);
      if (nk && can_shift(after_kw, nk)) return kw;
    }
    return base;
  }

  std::vector<int> states() const {
    std::vector<int> st;
    st.reserve(stack_.size());
    for (const Frame& f : stack_) st.push_back(f.state);
    return st;
  }

  // True when the real tokens from i can be read after `st`: the next two,
  // or up to and with the ';' that ends the statement.
  bool fits(std::vector<int> st, size_t i) const {
    // A statement completed by the edits (an inserted ';') fits: the tokens
    // that follow begin the next statement. It must have read a token of its
    // own, or the next statement would meet the same error again.
    if (i > statement_start_ && can_shift(st, g_.end_terminal())) return true;
    for (int k = 0; k < 2; ++k) {
      int t = classify(st, i + size_t(k));
      if (!try_shift(st, t)) return false;
      if (t == LEX_ENDJB || t == g_.end_terminal()) return true;
    }
    return true;
  }

  std::string shown(const ParserToken& t) const {
    return t.terminal == LEX_EOF ? std::string("end of text") : std::string(t.text, t.length);
  }

  // The cheapest edits (least total cost, Dijkstra) after which the tokens
  // from `pos` fit; empty optional when the search finds none.
  bool find_repair(size_t pos, std::vector<Edit>& best) const {
    struct Node {
      int cost;
      int dels;
      std::vector<int> st;
      std::vector<Edit> edits;
    };
    auto cmp = [](const Node& a, const Node& b) { return a.cost > b.cost; };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> open(cmp);
    std::set<std::pair<std::vector<int>, int>> seen;
    open.push({0, 0, states(), {}});
    int budget = kMaxRepairNodes;
    int pushes = 0;
    while (!open.empty() && budget-- > 0) {
      Node n = open.top();
      open.pop();
      if (!seen.insert({n.st, n.dels}).second) continue;
      size_t at = pos + size_t(n.dels);
      if (!n.edits.empty() && fits(n.st, at)) {
        best = n.edits;
        return true;
      }
      if (n.edits.size() >= kMaxRepairEdits || pushes > kMaxRepairPushes) continue;
      const ParserToken& t = tok(at);
      // Delete the next token (never the ';' or the end of the text).
      if (n.dels < kMaxRepairDeletions && t.terminal != LEX_EOF && t.terminal != LEX_ENDJB) {
        int bt = base_terminal(t);
        int c = n.cost + g_.delete_cost(bt);  // an unknown character costs the default
        if (c <= g_.max_cost()) {
          Node d{c, n.dels + 1, n.st, n.edits};
          d.edits.push_back({false, bt});
          open.push(std::move(d));
          ++pushes;
        }
      }
      // Insert a terminal that can stand here.
      for (int x = 1; x < g_.end_terminal(); ++x) {
        int c = n.cost + g_.insert_cost(x);
        if (c > g_.max_cost() || g_.action(n.st.back(), x) == 0) continue;
        std::vector<int> st(n.st);
        if (!try_shift(st, x)) continue;
        if (seen.count({st, n.dels})) continue;
        Node m{c, n.dels, std::move(st), n.edits};
        m.edits.push_back({true, x});
        open.push(std::move(m));
        ++pushes;
      }
    }
    return false;
  }

  // What a message needs to know of the syntax error at real token `pos`.
  SyntaxErrorSite error_site(size_t pos, bool first, bool repair_ends_statement) const {
    SyntaxErrorSite site;
    site.at = &tok(pos);
    site.next = &tok(pos + 1);
    for (size_t i = statement_start_; i < pos; ++i) site.before.push_back(&tok(i));
    site.procedure = procedure_;
    site.first_statement = first;
    const std::vector<int> st = states();
    const int equals = g_.punctuation("=");
    for (int x = 1; x < g_.end_terminal(); ++x) {
      std::vector<int> after(st);
      if (g_.action(st.back(), x) == 0 || !try_shift(after, x)) continue;
      site.expected.push_back(x);
      if (x > LEX_EQUALS && equals && can_shift(after, equals)) site.keywords_with_equals.push_back(x);
    }
    if (site.at->terminal == LEX_NAME) {
      const std::string word = site.at->upper;
      const int kw = g_.keyword(word);
      site.at_starts_statement = word == "RUN" || word == "QUIT" || (kw && can_shift({0}, kw));
    }
    site.repair_ends_statement = repair_ends_statement;
    return site;
  }

  void trace_syntax(const std::string& what, const ParserToken* at) {
    if (mode_ & 2) parser_message(PMSG_TRACE_SYNTAX, at ? at->line : 0, at ? at->column : 0, what);
  }

  // Skips the rest of a statement that cannot be repaired.
  void skip_statement(size_t& pos) {
    while (tok(pos).terminal != LEX_EOF && tok(pos).terminal != LEX_ENDJB) ++pos;
    if (tok(pos).terminal == LEX_ENDJB) ++pos;
  }

  // Reads one statement; false when the step's statements are done.
  bool parse_statement(bool first) {
    size_t pos = s_->position;
    const ParserToken& t0 = tok(pos);
    if (t0.terminal == LEX_EOF) return false;
    StatementHookBlock* h = hooks_;
    // RUN; or QUIT; ends the step.
    if ((is_word(pos, "RUN") || is_word(pos, "QUIT")) &&
        (tok(pos + 1).terminal == LEX_ENDJB || tok(pos + 1).terminal == LEX_EOF)) {
      bool run = is_word(pos, "RUN");
      s_->position = pos;
      if (h) call(run ? h->entry[2].second : h->entry[0].second, &t0);
      s_->position = pos + 2;
      return false;
    }
    // The stream writes the statement's first token into an attached capture.
    if (s_->flags[STREAM_FLAG_CAPTURE] && s_->buffer && s_->buffer->text && s_->buffer->capacity > 1) {
      int n = std::min<int>(t0.length, s_->buffer->capacity - 1);
      std::copy(t0.text, t0.text + n, s_->buffer->text);
      s_->buffer->text[n] = 0;
      s_->buffer->used = n;
    }
    b_.begin_statement();
    pc_->statement_row = 0;
    if (h) {
      if (!first) call(h->entry[5].second, &t0);
      call(h->entry[1].second, &t0);
    }

    stack_.assign(1, Frame{0, nullptr, 0});
    statement_start_ = pos;
    std::vector<std::pair<int, const ParserToken*>> pending;  // inserted tokens, in order
    int phase = 0;  // 0 reading tokens; 1 after ';' ("$$$" next); 2 after "$$$"
    bool ignored = false;
    int reductions = 0;
    int repairs = 0;
    long tokens_read = 0;
    while (true) {
      int term;
      const ParserToken* la;
      if (!pending.empty()) {
        term = pending.front().first;
        la = pending.front().second;
      } else if (phase == 1) {
        term = g_.end_terminal();
        la = &tok(pos);
      } else if (phase == 2) {
        term = kEndOfStatementLookahead;
        la = &tok(pos);
      } else {
        term = classify(states(), pos);
        la = &tok(pos);
      }
      int a = term >= 0 ? g_.action(stack_.back().state, term) : 0;
      if (a > 0) {  // shift
        trace_syntax("shift " + g_.token_text(term), la);
        stack_.push_back(Frame{a - 1, la, term});
        reductions = 0;
        if (!pending.empty()) {
          pending.erase(pending.begin());
        } else if (phase == 0) {
          if (term != g_.end_terminal()) ++pos;
          if (++tokens_read > kMaxStatementTokens) {
            parser_message(PMSG_STATEMENT_TOO_LONG, la->line, la->column, std::to_string(kMaxStatementTokens));
            pc_->status = STEP_RC_INVALID;
            skip_statement(pos);
            ignored = true;
            break;
          }
        } else {
          ++phase;
        }
        if (term == LEX_ENDJB) phase = 1;
        else if (term == g_.end_terminal()) phase = 2;
        s_->position = pos;
        continue;
      }
      if (a < 0) {  // reduce
        int p = -a - 1;
        if (p == 0) break;  // accept
        if (++reductions > kMaxReductionsPerToken) {
          ignored = true;
          break;
        }
        reduce(p, la);
        continue;
      }
      // A syntax error: say what stands there and what may, then repair it
      // (so that further errors are found), or ignore the statement. An
      // error at the token of the last one, with nothing read in between,
      // is that error again after its repair and gets no second ERROR.
      std::vector<Edit> edits;
      const bool repaired = phase == 0 && ++repairs <= kMaxRepairsPerStatement && find_repair(pos, edits);
      bool said_semicolon = false;  // the ERROR already says that a ';' is missing here
      if (pos != last_error_pos_) {
        SyntaxErrorSite site =
            error_site(pos, first, repaired && edits.front().insert && edits.front().terminal == LEX_ENDJB);
        said_semicolon = site.repair_ends_statement && site.at_starts_statement;
        report_syntax_error(g_, site);
        last_error_pos_ = pos;
      }
      if (repaired) {
        size_t p2 = pos;
        for (const Edit& e : edits) {
          const ParserToken& here = tok(p2);
          if (e.insert) {
            if (!(said_semicolon && e.terminal == LEX_ENDJB && p2 == pos))
              parser_message(PMSG_INSERTED, here.line, here.column, describe_terminal(g_, e.terminal), shown(here));
            pending.push_back(
                {e.terminal, stream_make_token(s_, e.terminal, g_.token_text(e.terminal), here.line, here.column)});
          } else {
            parser_message(PMSG_DELETED, here.line, here.column, shown(here));
            ++p2;
          }
        }
        pos = p2;
        s_->position = pos;
        pc_->status = STEP_RC_INVALID;
        b_.enabled = false;  // the repaired statement only finds further errors
        continue;
      }
      const ParserToken& at = tok(pos);
      parser_message(PMSG_STATEMENT_IGNORED, at.line, at.column, shown(at));
      pc_->status = STEP_RC_INVALID;
      b_.enabled = false;
      skip_statement(pos);
      ignored = true;
      break;
    }
    (void)ignored;
    // Every statement reads at least one token, so the parse always ends.
    if (pos == statement_start_ && tok(pos).terminal != LEX_EOF) ++pos;
    s_->position = pos;
    if (h) call(h->entry[1].first, &tok(pos ? pos - 1 : 0));
    return true;
  }

  void reduce(int p, const ParserToken* la) {
    int len = g_.body_length(p);
    int n = 0;
    for (int i = 0; i < len; ++i)
      if (g_.body_symbol(p, i) >= 0) ++n;
    std::vector<const ParserToken*> values;
    std::vector<int> symbols;
    size_t base = stack_.size() - size_t(n);
    for (size_t i = base; i < stack_.size(); ++i) {
      values.push_back(stack_[i].value);
      symbols.push_back(stack_[i].symbol);
    }
    const ParserToken* value = nullptr;
    for (const ParserToken* v : values)
      if (v) {
        value = v;
        break;
      }
    stack_.resize(base);
    int lhs = g_.left_side(p);
    if (lhs == g_.start_symbol() + 1) pc_->statement_row = int16_t(p);
    trace_syntax("reduce production " + std::to_string(p), la);
    // Actions in written order; those in the middle of a body stand in
    // marker productions of their own and run here, when the marker is reduced.
    for (int i = 0; i < len; ++i) {
      int sym = g_.body_symbol(p, i);
      if (sym < 0) b_.run(g_, -sym, values, symbols, la);
    }
    int to = g_.go(stack_.back().state, lhs);
    stack_.push_back(Frame{to < 0 ? 0 : to, value, lhs});
  }

  ParserTokenStream* s_;
  const GrammarView& g_;
  ParseContext* pc_;
  StatementBuilder& b_;
  StatementHookBlock* hooks_;
  int mode_;
  std::vector<Frame> stack_;
  size_t statement_start_ = 0;  // stream index of the statement's first token
  // Stream index of the last syntax error. Kept across statements: a repair
  // that ends a statement leaves the next one to begin at the same token.
  size_t last_error_pos_ = SIZE_MAX;
  std::string procedure_;  // the step's procedure name, upper case
};

}  // namespace

int run_parser(ParserTokenStream* stream, GrammarDescriptor* grammar, ParseContext* pc, int mode,
               StatementHookBlock* hooks) {
  if (!stream || !grammar || !pc || !grammar->tables[0]) return STEP_RC_INTERNAL;
  GrammarView g(grammar);
  StatementBuilder b(stream, pc, mode);
  for (const LexError& e : stream->lex_errors) {
    parser_message(e.message, e.line, e.column, e.text);
    pc->status = STEP_RC_INVALID;
  }
  stream->lex_errors.clear();
  Driver d(stream, g, pc, b, hooks, mode);
  // The list is put in statement order also when a hook ends the step.
  struct Finish {
    StatementBuilder& b;
    ~Finish() { b.finish(); }
  } finish{b};
  d.run();
  return pc->status ? STEP_RC_INVALID : 0;
}

}  // namespace halvex
