// Platform records of statement parsing: what the host's table-driven parser
// builds and reads (statement nodes and their option entries, tokens, the
// grammar descriptor) and the per-step ParseContext that the parser, the
// module's hooks and the semantic actions share.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostDataSet;
struct ModelStatementState;
struct HookFrame;

// ---- statement nodes ---------------------------------------------------------

// One option of a statement, in its StatementNode's entry array.
struct OptionEntry {
  uint8_t given;        // 0x00 1 when the option was given (lists: when they have items)
  uint8_t given2;       // 0x01 1 when the option's alternative form was given (a name for NAME=)
  uint8_t list_mode;    // 0x02 host's: kind of the list (1 codes, 3 variables, 4 numbers, 5 texts)
  uint8_t reserved[5];  // 0x03 host's, zero
  union {
    double number;  // 0x08 numeric option
    int32_t count;  // 0x08 low 32 bits: item count of a list, or the length of a text
  };
  void* items;  // 0x10 i32 variable numbers or codes, doubles, text, text list or EffectSpec
};
static_assert(sizeof(OptionEntry) == 24, "OptionEntry is a 24-byte platform record");
static_assert(offsetof(OptionEntry, given2) == 1);
static_assert(offsetof(OptionEntry, number) == 8);
static_assert(offsetof(OptionEntry, items) == 16);

inline constexpr int STATEMENT_FLAG_BYTES = 16;  // flags 0..127

// One parsed statement (built by the host parser; the module only reads it).
struct StatementNode {
  StatementNode* next;                  // next statement of the step, or null
  char name[32];                        // statement keyword, upper case, blank-padded
  uint8_t flags[STATEMENT_FLAG_BYTES];  // flag f = bit 7 - (f mod 8) of byte f div 8
  int32_t entry_count;                  // number of entries in `entries` (entries 0..count-1)
  OptionEntry* entries;                 // the option entries; one zero entry follows the last
};

// Flag f of a statement node (flag 0 is the high bit of the first byte).
inline bool statement_flag(const StatementNode* node, int f) {
  if (f < 0 || f >= 8 * STATEMENT_FLAG_BYTES) return false;
  return (node->flags[f / 8] >> (7 - f % 8)) & 1;
}
inline void statement_set_flag(StatementNode* node, int f) {
  if (f >= 0 && f < 8 * STATEMENT_FLAG_BYTES) node->flags[f / 8] |= uint8_t(0x80u >> (f % 8));
}
// Entry k of a node, or null when the node has no such entry.
inline OptionEntry* statement_entry(StatementNode* node, int k) {
  return (node && k >= 0 && k < node->entry_count) ? &node->entries[k] : nullptr;
}
inline const OptionEntry* statement_entry(const StatementNode* node, int k) {
  return (node && k >= 0 && k < node->entry_count) ? &node->entries[k] : nullptr;
}

// ---- statement hooks -----------------------------------------------------------

typedef int (*StatementHookFn)(void);

struct StatementHookEntry {
  int32_t word;            // the caller's word (the module copies it, never reads it)
  StatementHookFn first;   // called by the parser at this position's first event, or null
  StatementHookFn second;  // called at the second event, or null
};

// Eight hook positions; which parser event calls which position is the host
// parser's (see host/parser/README.md).
struct StatementHookBlock {
  StatementHookEntry entry[8];  // entries 0..7
};

// ---- tokens ----------------------------------------------------------------------

// A token of the host's token stream (read only; the layout of the fields at
// fixed offsets is the platform's).
struct ParserToken {
  int32_t terminal;    // 0x00 lexical class (1..19) or punctuation terminal (20..26)
  int32_t line;        // 0x04 line of the first character, from the step's first line
  int32_t column;      // 0x08 column of the first character, from 1
  int32_t index;       // 0x0C position in the token stream, from 0
  int16_t marker;      // 0x10 -69 on the end-of-input token
  int16_t end_marker;  // 0x12 -1 on the end-of-input token
  uint32_t reserved0;  // 0x14
  const char* text;    // 0x18 the text as written (quoted strings without their quotes)
  double number;       // 0x20 value of a number, date, time or missing literal
  uint16_t reserved1;  // 0x28
  uint16_t length;     // 0x2A text length in bytes
  uint32_t reserved2;  // 0x2C
  const char* upper;   // 0x30 the text in upper case
};
static_assert(offsetof(ParserToken, marker) == 0x10);
static_assert(offsetof(ParserToken, end_marker) == 0x12);
static_assert(offsetof(ParserToken, text) == 0x18);
static_assert(offsetof(ParserToken, length) == 0x2A);
static_assert(offsetof(ParserToken, upper) == 0x30);

inline constexpr int16_t TOKEN_MARKER_END = -69;
inline constexpr int16_t TOKEN_END_MARKER_END = -1;

struct ParserTokenStream;  // the host's token stream (opaque)
struct HostPool;

// A statement-capture buffer attached to the token stream: while stream flag
// 30 is 1, the stream writes the first token of every statement at its start.
struct CaptureBuffer {
  int32_t used;      // bytes of text in use
  int32_t capacity;  // bytes of `text` (256)
  HostPool* pool;    // pool that owns `text`
  char* text;        // the statement text being captured
};

// Token-stream flag that says a capture buffer is attached and written.
inline constexpr int STREAM_FLAG_CAPTURE = 30;

// ---- grammar descriptor -------------------------------------------------------------

// The grammar a procedure hands to the host parser (328 bytes, fixed layout).
struct GrammarDescriptor {
  int16_t version;           // 0x00 1
  int16_t start_symbol;      // 0x02 number of the start symbol (the first nonterminal)
  int16_t terminal_count;    // 0x04 number of terminals
  int16_t lr_entry_count;    // 0x06 number of entries of table 4
  const void* tables[15];    // 0x08 tables 1..15
  int16_t max_repair_cost;   // 0x80 127
  int16_t host_value_82;     // 0x82 63 (the host's)
  uint32_t host_value_84;    // 0x84 185 (the host's)
  void* parser_callback[2];  // 0x88, 0x90 host entries made by run_stmt_parser
  uint8_t reserved_98[0xC0 - 0x98];
  uint32_t lexical_class_count;  // 0xC0 19 (tokens 1..19)
  uint8_t reserved_c4[0xF8 - 0xC4];
  ParserTokenStream* token_stream;  // 0xF8 filled by run_stmt_parser
  uint8_t reserved_100[0x140 - 0x100];
  void* hook;  // 0x140 null
};
static_assert(sizeof(GrammarDescriptor) == 328, "GrammarDescriptor is 328 bytes");
static_assert(offsetof(GrammarDescriptor, tables) == 0x08);
static_assert(offsetof(GrammarDescriptor, max_repair_cost) == 0x80);
static_assert(offsetof(GrammarDescriptor, host_value_84) == 0x84);
static_assert(offsetof(GrammarDescriptor, parser_callback) == 0x88);
static_assert(offsetof(GrammarDescriptor, lexical_class_count) == 0xC0);
static_assert(offsetof(GrammarDescriptor, token_stream) == 0xF8);
static_assert(offsetof(GrammarDescriptor, hook) == 0x140);

// ---- parse context ----------------------------------------------------------------

// The record the parser hands to a semantic action: the action code and its
// parameter.
struct ParserActionRecord {
  int16_t code;       // action code
  int16_t parameter;  // its parameter
};

// Semantic-action routine that the parser calls for grammar action kind 39.
typedef int (*SemanticActionFn)(void* parser, const ParserToken* token, const ParserActionRecord* record);

// One per step, shared by the host parser, the module's hooks and the
// semantic actions (allocated by create_parse_context, zero-filled).
struct ParseContext {
  StatementNode* statements;         // first statement node of the step (host parser)
  uint8_t host_area[8];              // host's
  StatementNode* current;            // node of the statement being parsed
  int16_t status;                    // 0 no error; 2000 after an error; 1012 without a data context
  void* parser_area_1;               // host parser's (its run state while parsing)
  HostDataSet* data_context;         // the step's input data set, or null (host)
  int16_t statement_row;             // grammar row of the current statement (host parser)
  void* parser_area_2;               // host parser's
  ModelStatementState* model_state;  // model-statement state (design library)
  HookFrame* current_hook_frame;     // innermost running read_statements' frame, or null;
                                     // the procedure's hooks store an error word here
  void* parser_area_3;               // host parser's
  int64_t host_s116;                 // kept host values, never read by the module
  int64_t host_s119;
  uint8_t host_s118_area[8];
  int64_t host_s117;
  void* proc_state;                  // the procedure's ProcState (opaque here)
  void* parser_area_4;               // host parser's
  uint8_t syntax_trace;              // 1 when the DEBUG option holds "SYN"
  uint8_t semantic_trace;            // 1 when the DEBUG option holds "SEM"
  SemanticActionFn semantic_action;  // routine for grammar action kind 39
};

// Grammar rows of the statements (ParseContext::statement_row).
enum StatementRow : int16_t {
  STATEMENT_ROW_NONE = 0,
  STATEMENT_ROW_PROCEDURE = 1,
  STATEMENT_ROW_TIME = 2,
  STATEMENT_ROW_TEST = 3,
  STATEMENT_ROW_STRATA = 4,
  STATEMENT_ROW_FREQ = 5,
  STATEMENT_ROW_BY = 6,
  STATEMENT_ROW_CLASS = 7,
};
