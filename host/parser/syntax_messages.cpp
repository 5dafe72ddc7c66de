// Syntax-error messages from the grammar's tables; see syntax_messages.h.
#include "host/parser/syntax_messages.h"

#include <algorithm>

#include "host/parser/parser_messages.h"

namespace halvex {

namespace {

bool has(const std::vector<int>& v, int t) { return std::find(v.begin(), v.end(), t) != v.end(); }

bool is_punct(const ParserToken* t, int cls) { return t != nullptr && t->terminal == cls; }

// A null token reads like the end of the input, so callers need no test of their own. Only names
// are folded to upper case; quoted strings, numbers and punctuation keep the spelling of the
// source.
std::string word_of(const ParserToken* t) {
  if (t == nullptr || t->terminal == LEX_EOF) return "end of text";
  return t->terminal == LEX_NAME ? upper_ascii(std::string(t->text, t->length)) : std::string(t->text, t->length);
}

// "K" when the token before `at` is "=" after the name K, else "".
std::string option_before_equals(const SyntaxErrorSite& s) {
  // Both tokens must exist before they are indexed, as `before` is empty at the start of a
  // statement. The names come back through word_of, so in upper case.
  const size_t n = s.before.size();
  if (n >= 2 && is_punct(s.before[n - 1], LEX_EQUALS) && s.before[n - 2]->terminal == LEX_NAME)
    return word_of(s.before[n - 2]);
  return {};
}

// "K" of the innermost open "K(" before `at`, else "".
std::string open_parenthesis_owner(const SyntaxErrorSite& s) {
  std::vector<std::string> open;
  for (size_t i = 0; i < s.before.size(); ++i) {
    // A parenthesis with no name in front still pushes an entry, an empty one, so that its ")"
    // does not pop the owner of an outer group.
    if (is_punct(s.before[i], LEX_LPAREN))
      open.push_back(i > 0 && s.before[i - 1]->terminal == LEX_NAME ? word_of(s.before[i - 1]) : "");
    else if (is_punct(s.before[i], LEX_RPAREN) && !open.empty()) open.pop_back();
  }
  // Nameless groups are passed over on the way out: after "K((" the stack is {"K", ""} and the
  // answer is "K".
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!it->empty()) return *it;
  return {};
}

// Edits between two words: insertions, deletions, substitutions and swaps
// of neighbours (optimal string alignment distance).
size_t spelling_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; the extra
  // row and column stand for the empty prefix, reached by i deletions or j insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // A swap of neighbours counts as one edit instead of two substitutions: for METHDO and
      // METHOD, d[6][6] becomes d[4][4] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// " (did you mean METHOD=?)" when one listed keyword is a slip away from
// `word` (one edit, two for words of five letters or more), else "".
std::string nearest_spelling(const GrammarView& g, const SyntaxErrorSite& s, const std::string& word) {
  const size_t limit = word.size() >= 5 ? 2 : 1;
  // Starting one above the limit lets the strict test below accept only distances within it; a
  // keyword at exactly limit + 1 may set `tie`, but `found` stays empty or a closer keyword clears
  // it.
  size_t best = limit + 1;
  std::string found;
  bool tie = false;
  for (int t : s.expected) {
    // Terminals numbered above LEX_EQUALS are treated as keywords; classes, punctuation and hidden
    // aliases are never suggested.
    if (t <= LEX_EQUALS || !g.shown_keyword(t)) continue;
    const std::string kw = g.token_text(t);
    const size_t d = spelling_distance(word, kw);
    if (d < best) {
      best = d;
      found = kw + (has(s.keywords_with_equals, t) ? "=" : "");
      tie = false;
    } else if (d == best) {
      tie = true;
    }
  }
  // Two keywords equally close give no suggestion, since neither is the likelier one.
  return found.empty() || tie ? std::string() : " (did you mean " + found + "?)";
}

std::string statement_name(const SyntaxErrorSite& s) {
  if (s.first_statement) return "PROC " + s.procedure;
  // With nothing before it, the offending token itself names the statement.
  return word_of(s.before.empty() ? s.at : s.before.front());
}

}  // namespace

std::string describe_terminal(const GrammarView& g, int t) {
  switch (t) {
    case LEX_ENDJB:
      return "\";\"";
    case LEX_NAME:
      return "a name";
    case LEX_QS:
      return "a quoted string";
    case LEX_INT:
      return "an integer";
    case LEX_NBR:
      return "a number";
    case LEX_COMPOUND:
      return "a two-level name";
    case LEX_FMT:
      return "a format";
    case LEX_DATE:
      return "a date literal";
    case LEX_TIME:
      return "a time literal";
    case LEX_DATETIME:
      return "a datetime literal";
    case LEX_MISSING:
      return "a missing value";
    case LEX_VLITERAL:
      return "a name literal";
    default: {
      std::string s = g.token_text(t);
      // A trailing "$" is dropped from the shown text, while the size test keeps a terminal that
      // is just "$" from becoming empty quotes.
      if (s.size() > 1 && s.back() == '$') s.pop_back();
      return "\"" + s + "\"";
    }
  }
}

std::string expected_list(const GrammarView& g, const SyntaxErrorSite& site) {
  // Keywords first (the grammar keeps them in alphabetical order), then
  // values, then punctuation, then the ";" that ends the statement.
  std::vector<std::string> items, values, marks;
  // When any number may stand here, "a number" stands for the integer, date, time and datetime
  // classes too, and these are skipped below.
  const bool number = has(site.expected, LEX_NBR);
  // Where a statement begins: the statements of the step (the procedure
  // statement only begins it), and the RUN and QUIT that end it.
  const bool statement_start = site.before.empty() && !site.first_statement;
  for (int t : site.expected) {
    if (statement_start && g.token_text(t) == site.procedure) continue;
    // The ";" is held back here and added after everything else, so it closes the list.
    if (t == g.end_terminal() || t == LEX_ENDJB) continue;
    if (number && (t == LEX_INT || t == LEX_DATE || t == LEX_TIME || t == LEX_DATETIME)) continue;
    if (t > LEX_VLITERAL && t < LEX_LPAREN) continue;  // classes no user types
    if (t > LEX_EQUALS) {
      if (!g.shown_keyword(t)) continue;  // a hidden alias
      // Keywords keep the order of `expected`; "=" is added to those that must be followed by a
      // value.
      items.push_back(g.token_text(t) + (has(site.keywords_with_equals, t) ? "=" : ""));
    } else {
      (t >= LEX_LPAREN ? marks : values).push_back(describe_terminal(g, t));
    }
  }
  items.insert(items.end(), values.begin(), values.end());
  items.insert(items.end(), marks.begin(), marks.end());
  if (statement_start) {
    items.push_back("RUN");
    items.push_back("QUIT");
  }
  if (has(site.expected, LEX_ENDJB)) items.push_back("\";\"");
  if (items.empty()) return "the end of the statement";
  if (items.size() == 1) return items[0];
  // Three items A=, B and ";" read: one of: A=, B or ";".
  std::string out = "one of: ";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

// Writes exactly one message, chosen by the first case that fits, from the most specific to the
// general one. `at` must not be null, as its position is read first.
void report_syntax_error(const GrammarView& g, const SyntaxErrorSite& s) {
  const ParserToken* at = s.at;
  const int line = at->line, column = at->column;
  const std::string what = word_of(at);
  const std::string expected = expected_list(g, s);
  // Tested before the word is judged as a misspelt option: a word that can begin a statement,
  // where the repair inserts ";", points to a forgotten semicolon.
  if (s.repair_ends_statement && s.at_starts_statement) {
    parser_message(PMSG_MISSING_SEMICOLON, line, column, what);
    return;
  }
  bool keywords_expected = false;
  for (int t : s.expected) keywords_expected = keywords_expected || (t > LEX_EQUALS && g.shown_keyword(t));
  const std::string option = option_before_equals(s);
  if (at->terminal == LEX_NAME && keywords_expected) {
    const std::string nearest = nearest_spelling(g, s, what);
    // The narrowest place wins: in "K(A=x" the word x is reported as a bad value of A=, not as an
    // unknown option of K(...).
    if (s.before.empty() && !s.first_statement)
      parser_message(PMSG_NOT_A_STATEMENT, line, column, what, s.procedure, expected, nearest);
    else if (!option.empty()) parser_message(PMSG_NOT_A_VALUE, line, column, what, option + "=", expected, nearest);
    else if (std::string owner = open_parenthesis_owner(s); !owner.empty())
      parser_message(PMSG_NOT_AN_OPTION, line, column, what, owner + "(...)", expected, nearest);
    else
      parser_message(PMSG_NOT_AN_OPTION, line, column, what, "the " + statement_name(s) + " statement", expected,
                     nearest);
    return;
  }
  const std::string place = !option.empty() ? " after " + option + "=" : " in the " + statement_name(s) + " statement";
  // The sign and the number are separate tokens, so "-" followed by 5 is joined and reported as
  // "-5", at the position of the sign. This applies only where a number could stand.
  if (at->terminal == LEX_MINUS && s.next != nullptr && (s.next->terminal == LEX_INT || s.next->terminal == LEX_NBR) &&
      (has(s.expected, LEX_INT) || has(s.expected, LEX_NBR))) {
    parser_message(PMSG_NEGATIVE_NUMBER, line, column, "-" + std::string(s.next->text, s.next->length), place);
    return;
  }
  // Here the token is quoted as written, names included, without the upper case of `what`; only
  // the end of the input takes its wording from there.
  parser_message(PMSG_UNEXPECTED, line, column, at->terminal == LEX_EOF ? what : std::string(at->text, at->length),
                 place, expected);
}

}  // namespace halvex
