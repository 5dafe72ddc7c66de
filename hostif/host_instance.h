// The host record handed to the procedure module's entry point, and the
// step context through which every routine of the module finds its state.
#pragma once
#include <cstdint>

#include "hostif/host_pool.h"

struct ExtensionKernel;
struct NlsInfo;
struct Transcoder;
struct ParseContext;

// Table numbers of the host's service tables.
enum HostTable : int {
  HOST_TABLE_SYSTEM = 0,
  HOST_TABLE_SUPPORT = 1,
  HOST_TABLE_NLS = 4,
  HOST_TABLE_TREE = 10,
  HOST_TABLE_MATRIX = 11,
  HOST_TABLE_RUNTIME = 30,
  HOST_TABLE_PARSER = 31,
  HOST_TABLE_VARIABLE = 39,
  HOST_TABLE_MACRO = 40,
  HOST_TABLE_DIAGNOSTIC = 197,
  HOST_TABLE_DATASET = 203,
  HOST_TABLE_DATASET_AUX = 205,
  HOST_TABLE_TEXT = 320,
  HOST_TABLE_OUTPUT = 326,
  HOST_TABLE_SORT = 472,
};
inline constexpr int HOST_TABLE_COUNT = 473;  // table numbers 0..472

// Session record: what lives as long as the host session.
struct SessionRecord {
  void* session;      // the host's session object (its inner working is the host's)
  HostPool* pool;     // the session's general pool
  void* macro_table;  // macro-variable table (read through MacroServices)
  void* item_list;    // named session items ("_GCB_RLINK" and the like)
};

// Procedure context of a step: the two slots the procedure module fills.
struct ProcedureContext {
  void* proc_state;             // the step's ProcState (set by statement interpretation)
  ParseContext* parse_context;  // the step's ParseContext (set by create_parse_context)
};

// One procedure step as the host runs it.
struct StepContext {
  SessionRecord* session;       // the session this step belongs to
  ProcedureContext* procedure;  // slots of the procedure module
};

struct HostInstance {
  void* services[HOST_TABLE_COUNT];  // service tables by table number (null: not provided)
  uint8_t usage[HOST_TABLE_COUNT];   // usage flag per table, set to 1 by every call
  StepContext* step;                 // the running step
  HostPool* parse_pool;              // pool of the step's parse (freed at step end)
  const uint8_t* upcase_table;       // 256-byte upper-case table of the session encoding
  NlsInfo* nls;                      // national-language information, or null
  HostPool* general_pool;            // the host's general pool (per step)
  Transcoder* transcoder;            // session-encoding transcoder
  StepContext* step_override;        // replaces `step` for session look-ups, or null
  ExtensionKernel* kernel;           // the extension framework
};

// National-language information of the session.
struct NlsTextService {
  uint8_t collation;  // 1: names compare through host_nls_compare
};
struct NlsInfo {
  NlsTextService* text_service;  // null when the session needs no NLS text handling
};
