// Table 31: the statement parser, its token stream and lists.
#pragma once
#include <cstdint>

#include "hostif/statement.h"

struct ParserServices {
  uint32_t size;  // sizeof(ParserServices)
  // The token stream of the running step (one per step).
  ParserTokenStream* (*token_stream)(void);
  // The token the parser is at (the end-of-input token when there is none).
  const ParserToken* (*current_token)(ParserTokenStream* stream);
  // The token after `previous` (the first token of the stream when null), as
  // the grammar classifies it; the end-of-input token past the end. Does not
  // move the parser.
  const ParserToken* (*next_token)(ParserTokenStream* stream, const ParserToken* previous,
                                   const GrammarDescriptor* grammar);
  // Stream flags (flag 30: a statement capture is attached).
  int (*stream_get_flag)(ParserTokenStream* stream, int flag);
  void (*stream_set_flag)(ParserTokenStream* stream, int flag, int value);
  // Attaches (or, with null, detaches) a capture buffer to the stream.
  void (*stream_attach_buffer)(ParserTokenStream* stream, void* buffer);
  // Parses the step's statements with a grammar; fills ParseContext::statements.
  // mode: 1 semantic trace, 2 syntax trace. Returns 0, or 2000 after an error.
  int (*run_statement_parser)(GrammarDescriptor* grammar, ParseContext* context, int mode, StatementHookBlock* hooks,
                              void* reserved1, void* reserved2);
  // Text lists of option entries (kind 7 with 5): item count, and item i's text.
  int (*list_count)(const void* list);
  int (*list_item_text)(const void* list, int index, const char** text, int32_t* length);
  // A token's text into a buffer of `size` bytes (NUL-terminated, cut to fit);
  // returns the length copied, or -1 when the text was cut.
  int (*token_text)(const ParserToken* token, char* buffer, int size, int mode);
  // A token's numeric value (missing for a token without one).
  double (*token_number)(const ParserToken* token);
  // Host calls around a resolved grid control text: s96 before it is
  // transcoded, s94 after (with the UTF-16 block, or null when transcoding
  // failed). Their meaning is the host's; 0.
  int (*t31_s96)(void* macro_table, const char* resolved);
  int (*t31_s94)(void* macro_table, const char* resolved, int flags, char16_t* block);
};
