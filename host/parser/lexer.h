// The host's lexer of statement text: splits a step's text into tokens of the
// lexical classes of the statement grammars (names, quoted strings, integers
// and numbers, two-level names, formats, date, time and datetime literals,
// missing-value literals, name literals 'x'n, punctuation and ';').
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

// Lexical classes = terminal numbers of tokens 1..26 of a statement grammar.
enum LexClass : int {
  LEX_UNKNOWN = -1,  // a character no grammar has (the parser deletes it)
  LEX_EOF = 0,       // end of the text
  LEX_ENDJB = 1,     // ';'
  LEX_NAME = 2,
  LEX_QS = 3,
  LEX_INT = 4,
  LEX_NBR = 5,
  LEX_COMPOUND = 6,  // a two-level name a.b
  LEX_FMT = 7,       // a format: name with width and '.', e.g. best12. $char8. 8.2 is a number
  LEX_DATE = 8,
  LEX_TIME = 9,
  LEX_DATETIME = 10,
  LEX_MISSING = 11,   // . ._ .A-.Z
  LEX_VLITERAL = 12,  // 'name'n
  LEX_LPAREN = 20,
  LEX_RPAREN = 21,
  LEX_COMMA = 22,
  LEX_MINUS = 23,
  LEX_SLASH = 24,
  LEX_COLON = 25,
  LEX_EQUALS = 26,
};

inline constexpr size_t LEX_MAX_NAME = 32;       // longest name or name literal
inline constexpr size_t LEX_MAX_QUOTED = 32767;  // longest quoted string

struct LexToken {
  int cls;           // LexClass
  std::string text;  // as written; quoted strings without quotes and with doubled quotes undone
  double number;     // value of numbers and literals; missing for the others
  int line;          // line of the first character
  int column;        // column of the first character, from 1
};

// A lexical error: set-129 message number, place and the offending text.
struct LexError {
  int message;
  int line;
  int column;
  std::string text;
};

// Splits `text` into tokens (the last is LEX_EOF). Lexical errors are listed
// and the lexer goes on after them; it never reads past `n` bytes.
std::vector<LexToken> lex_statement_text(const char* text, size_t n, int first_line, std::vector<LexError>* errors);

// Days since 1 January 1960 of a civil date (proleptic Gregorian).
int64_t days_since_1960(int year, int month, int day);

}  // namespace halvex
