// Messages of the statement parser (set 129, host/catalog/msgset_129.txt).
// Each names its place as line and column.
#pragma once
#include <string>

namespace halvex {

enum ParserMessage : int {
  PMSG_STATEMENT_IGNORED = 1,   // syntax error that no repair fixes
  PMSG_INSERTED = 2,            // repair: a token inserted
  PMSG_DELETED = 3,             // repair: a token ignored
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
  PMSG_TRACE_SYNTAX = 30,
  PMSG_TRACE_SEMANTIC = 31,
  PMSG_CALLBACK_ENTRIES = 54,   // issued by the module (run_stmt_parser)
};

inline constexpr int PARSER_MESSAGE_SET = 129;

// Writes a parser message with its place and up to three texts to the log.
void parser_message(int number, int line, int column, const std::string& a = {},
                    const std::string& b = {}, const std::string& c = {});

}  // namespace halvex
