// The statement driver around the host's parser: the per-step ParseContext
// (hostif/statement.h), the frame of one read_statements call with its
// statement capture, and the record shared with the post-fitting bridge.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/host_pool.h"
#include "hostif/statement.h"

// Value of option entry 1 that marks a statement for the post-fitting bridge.
inline constexpr int POSTFIT_MARKER = 13165;
// The bridge module that runs post-fitting statements.
inline constexpr const char* POSTFIT_BRIDGE_NAME = "halvexpostfit";

// One captured statement text.
struct CaptureLine {
  char* text;         // NUL-terminated, always ending in ';' (capture pool)
  int32_t length;     // bytes including the ';'
  CaptureLine* next;  // next line, or null
};

// The text of the statements of one read_statements call.
struct StatementCapture {
  CaptureBuffer* buffer;      // statement text being built (attached to the stream)
  int32_t line_count;         // captured lines
  int32_t saved_flag30;       // stream flag 30 before the capture
  ParserTokenStream* stream;  // the token stream
  HostPool* pool;             // the capture's own pool (lines, buffer record)
  CaptureLine* first;         // first line, or null
  CaptureLine* last;          // last line, or null
};

// One per read_statements call (general pool, zero-filled).
struct HookFrame {
  int32_t word;                      // 0
  uint8_t* error_flag;               // the caller's error-flag byte, or null
  uint8_t store_flag;                // 0 none; 1 STORE or ITEMSTORE began; 2 caller's start hook gave > 2
  uint8_t text_appended;             // the current statement's text is already captured
  ParserTokenStream* stream;         // the token stream
  GrammarDescriptor* grammar;        // the grammar being parsed
  void* caller_record;               // the caller's record (kept, not read)
  HookFrame* previous;               // the enclosing call's frame, or null
  StatementCapture* capture;         // this call's capture, or null
  StatementHookBlock* caller_block;  // the caller's hooks, or null
  StatementHookBlock* own_block;     // the module's own hooks (on read_statements' stack)
};

// Operations that the bridge's entry installs.
struct BridgeRecord;
struct BridgeOps {
  int (*finish)(BridgeRecord* record, int reserved);         // operation 0
  int (*run)(BridgeRecord* record, int what, int reserved);  // operation 1: 0 to go on
};

// Shared with the bridge (480 bytes); the bridge owns every byte not named.
struct BridgeRecord {
  uint8_t bridge_00[0x40];
  void* module;  // 0x40 module handle of the bridge
  uint8_t bridge_48[0x98 - 0x48];
  StatementCapture* capture;  // 0x98 the capture, only while the bridge runs
  uint8_t bridge_a0[0x150 - 0xA0];
  const BridgeOps* ops;  // 0x150 set by the bridge's entry
  uint8_t bridge_158[480 - 0x158];
};
static_assert(sizeof(BridgeRecord) == 480);
static_assert(offsetof(BridgeRecord, module) == 0x40);
static_assert(offsetof(BridgeRecord, capture) == 0x98);
static_assert(offsetof(BridgeRecord, ops) == 0x150);

// The entry of the bridge module: fills the record's operations.
typedef int (*BridgeEntryFn)(BridgeRecord* record, void** out);

// Creates the step's ParseContext and reads the DEBUG option's traces.
void create_parse_context();
// Runs the host parser once over the step's statements with the module's
// own hooks around the caller's. Returns the bridge record when the bridge
// was loaded, else null.
BridgeRecord* read_statements(void* caller_record, GrammarDescriptor* grammar, StatementHookBlock* caller_hooks,
                              uint8_t* error_flag);
// A layer above may install the routine of grammar action kind 39 in each
// parse (the model statements do): it is registered once, when that layer's
// code is loaded, and read_statements calls it before parsing. Non-zero
// from it ends the read with ParseContext::status 1.
typedef int (*SemanticActionInstaller)(ParseContext* pc);
void register_semantic_action_installer(SemanticActionInstaller installer);
// Runs the host parser once (making its callback entries first).
void run_stmt_parser(GrammarDescriptor* grammar, StatementHookBlock* hooks);

StatementCapture* stmt_capture_create(ParserTokenStream* stream);
int stmt_capture_tokens(StatementCapture* capture, const ParserToken* token, int start,
                        const GrammarDescriptor* grammar);
int stmt_capture_append(StatementCapture* capture);
int stmt_capture_destroy(StatementCapture* capture);

// A chain of name blocks: each holds the index of its last name and, from
// `names`, its names as a length byte followed by the characters.
struct CountedNameBlock {
  CountedNameBlock* next;  // next block, or null
  int32_t last_index;      // index (from 0) of the block's last name
  int32_t reserved;
  uint8_t names[1];  // length byte, characters, length byte, ...
};
// The index-th name: 0 with its text and length, 1 when the list is shorter.
int counted_string_item(const CountedNameBlock* list, int index, const char** text, int* length);

// The step's ParseContext (null before create_parse_context).
ParseContext* current_parse_context();
