// Syntax-error messages a person can act on: at a token the grammar cannot
// read, name what was written and where it stands (a statement, an option
// of a statement, a value of an option), and list what may stand there
// instead, from the grammar's own tables.
#pragma once
#include <string>
#include <vector>

#include "host/parser/parser_internal.h"

namespace halvex {

// What the driver knows at a syntax error.
struct SyntaxErrorSite {
  const ParserToken* at = nullptr;         // the token that cannot be read
  const ParserToken* next = nullptr;       // the token after it
  std::vector<const ParserToken*> before;  // the statement's tokens before `at`
  std::string procedure;                   // procedure name, upper case ("CENSURV")
  bool first_statement = false;            // the procedure statement
  std::vector<int> expected;               // terminals that can stand at `at`, ascending
  std::vector<int> keywords_with_equals;   // those keywords of `expected` that go on with "="
  bool at_starts_statement = false;        // `at` is a word that can begin a statement
  bool repair_ends_statement = false;      // the repair begins by inserting ";"
};

// A terminal as a message names it: "a number", "\"(\"", "\"METHOD\"".
std::string describe_terminal(const GrammarView& g, int t);

// Writes the ERROR of a syntax error at `site`.
void report_syntax_error(const GrammarView& g, const SyntaxErrorSite& site);

// "DATA=, METHOD=, ... or \";\"": the terminals of `site.expected` as a
// person reads them (hidden aliases left out, numbers merged).
std::string expected_list(const GrammarView& g, const SyntaxErrorSite& site);

}  // namespace halvex
