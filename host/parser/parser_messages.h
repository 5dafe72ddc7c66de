// Messages of the statement parser (set 129, host/catalog/msgset_129.txt).
// Each names its place: the program file (when the runner gave one), line
// and column.
#pragma once
#include <string>

namespace halvex {

enum ParserMessage : int {
  PMSG_STATEMENT_IGNORED = 1,  // syntax error that no repair fixes
  PMSG_INSERTED = 2,           // repair: a token inserted
  PMSG_DELETED = 3,            // repair: a token ignored
  PMSG_QUOTE_OPEN = 4,
  PMSG_NAME_TOO_LONG = 5,
  PMSG_STRING_TOO_LONG = 6,
  PMSG_BAD_NUMBER = 8,
  PMSG_BAD_LITERAL = 9,
  PMSG_COMMENT_OPEN = 10,
  PMSG_VARIABLE_NOT_FOUND = 11,
  PMSG_VARIABLE_LIST = 12,
  PMSG_OUT_OF_RANGE = 13,
  PMSG_BAD_RANGE = 14,
  PMSG_TOO_MANY_ITEMS = 15,
  PMSG_DATASET = 16,
  PMSG_BY_NOT_NUMBER = 17,
  PMSG_STATEMENT_TOO_LONG = 18,
  PMSG_NO_PROCEDURE_STATEMENT = 19,
  PMSG_MISSING_SEMICOLON = 20,
  PMSG_NOT_A_STATEMENT = 21,      // {3} word, {4} procedure, {5} what may stand there
  PMSG_NOT_AN_OPTION = 22,        // {3} word, {4} statement or option, {5} the same
  PMSG_NOT_A_VALUE = 23,          // {3} word, {4} "OPTION=", {5} the same
  PMSG_UNEXPECTED = 24,           // {3} token, {4} " after OPTION=" or " in the S statement", {5}
  PMSG_NEGATIVE_NUMBER = 25,      // {3} "-5", {4} as for 24
  PMSG_NUMBER_OUT_OF_RANGE = 26,  // {3} the number as written
  PMSG_TRACE_SYNTAX = 30,
  PMSG_TRACE_SEMANTIC = 31,
  PMSG_CALLBACK_ENTRIES = 54,  // issued by the module (run_stmt_parser)
};

inline constexpr int PARSER_MESSAGE_SET = 129;

// Writes a parser message with its place and up to three texts to the log.
// The catalogue text gets {1} line, {2} column, {3}-{5} the texts, {6} the
// place as a whole ("p.hx, line 3, column 7") and {7} a fourth text.
void parser_message(int number, int line, int column, const std::string& a = {}, const std::string& b = {},
                    const std::string& c = {}, const std::string& d = {});

// The program file that parser messages name ("" for none: "Line 3, ...").
void parser_set_source_name(const std::string& name);

}  // namespace halvex
