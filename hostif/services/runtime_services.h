// Table 30: step exit, messages, log output, pools, options, variable formats,
// status reports.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "hostif/host_pool.h"
#include "hostif/services/message_args.h"

struct SessionRecord;
struct StepContext;
struct HostInstance;
struct NlsLocale;

// Step return codes.
enum StepReturnCode : int {
  STEP_RC_OK = 0,
  STEP_RC_WARNING = 4,
  STEP_RC_VALUE_IGNORED = 108,
  STEP_RC_ERROR = 112,
  STEP_RC_OUTPUT_FAILED = 120,
  STEP_RC_NO_DATA = 1008,
  STEP_RC_INTERNAL = 1012,
  STEP_RC_NO_MEMORY = 1016,
  STEP_RC_UTILITY_FAILED = 1020,
  STEP_RC_INVALID = 2000,
  STEP_RC_SYNTAX = 3000,
  STEP_RC_NO_EXTENSION = 9999,
};

// Message sets of the host catalogue.
enum MessageSet : int {
  MSGSET_COMMON = 0,
  MSGSET_PARSER = 129,
  MSGSET_SHARED = 172,
  MSGSET_DESIGN = 174,
  MSGSET_MCSIM = 183,
  MSGSET_GRID = 261,
  MSGSET_DESIGN_READER = 325,
  MSGSET_PROC = 326,
};

typedef void (*HostCleanupRoutine)(void);

struct RuntimeServices {
  uint32_t size;  // sizeof(RuntimeServices)
  // Ends the step with a return code. After 1008, 1016, 1020, 3000 and 9999
  // the call does not return (the host unwinds to its step boundary).
  int (*step_exit)(int code, int flags);
  // A catalogued message of a set, with typed arguments.
  void (*message)(int set, int number, const HostMsgArg* args, int nargs);
  // An internal error with a fixed text.
  void (*internal_error)(const char* text);
  // A log line; "%1z", "%2z", "%3z" at the start make it an error, warning, note.
  void (*log_vprintf)(const char* format, va_list args);
  HostPool* (*pool_create)(size_t initial, size_t increment, uint32_t flags);
  void (*pool_destroy)(HostPool* pool);
  // Registers a routine that the host calls when the step ends.
  void (*register_cleanup)(HostCleanupRoutine routine);
  // Text of a host option, NUL-terminated, or null when not set.
  const char* (*get_option_text)(const char* name);
  // Formats into a buffer; returns the characters actually written.
  int (*vsnprintf)(char* buffer, size_t size, const char* format, va_list args);
  // Makes a host-callable entry for an own routine; 0 on success.
  int (*make_entry)(void* routine, void** slot, SessionRecord* session, void* module);
  void (*release_entry)(void* entry);
  // Host values kept in the parse context; their meaning is the host's.
  int64_t (*t30_s116)(int);
  int64_t (*t30_s117)(int);
  void (*t30_s118)(SessionRecord* session, void* area8);
  int64_t (*t30_s119)(int);
  void (*t30_s132)(SessionRecord* session, StepContext* step, HostInstance* host, StepContext* step2);
  void (*t30_s108)(int, int);
  // Creates a pool bound to a session record; 0 on success.
  int (*pool_create_in)(HostPool** out, int parent, size_t block, uint32_t flags, SessionRecord* session);
  // Upper-cases `n` bytes of text in place by the session's rules.
  void (*upcase_text)(char* text, size_t n);
  // Numeric option (THREADS, CPUCOUNT...): 0 when found.
  int (*get_numeric_option)(const char* name, double* value);
  // Reports a negative host status (an output or utility-file failure) in the
  // log; flags 0.
  void (*report_status)(int flags, int status);
  // A named session item of `kind` (2: a control block) in a session's item
  // list, or null.
  struct SessionItem* (*find_named_item)(void* item_list, int kind, const char* name, size_t length);
  // Resolves the macro references (&NAME, an optional '.' ends the name) of
  // `length` bytes of text; `mode` 78 reads the session macro table. The
  // resolved text (NUL-terminated, host-owned until the step ends) goes to
  // *resolved; returns its length, or -3 (no memory) or -1 (a reference that
  // cannot be resolved).
  int (*resolve_macro_text)(void* macro_table, int mode, const char* text, size_t length, const char** resolved);
  // Numbered system option: 0 and its value when set, non-zero when not.
  int (*get_system_option_number)(int number, double* value);
  // Makes `length` bytes of `name` (blank-padded) a valid variable name in
  // place under VALIDVARNAME; mode 0. Trailing blanks stay blanks.
  void (*name_normalize)(int mode, char* name, int length);
  // The memory figure of the session: units of 1024 bytes that one step may
  // use for working buffers.
  int64_t (*memory_figure)();
  // One log line to `target` (null: the procedure log; else the session
  // record whose log it is): `format` is "%s" or a class code ("%1z", "%2z",
  // "%3z") followed by "%s", and `text` its argument.
  void (*log_write)(void* target, const char* format, const char* text);
  // The same for lines replayed from an extension's journal.
  void (*log_write_flagged)(void* target, const char* format, const char* text);
  // A replayed journal's block of messages ended (its end marker).
  void (*t30_s105)(void* target);
  // The session's locale object (owned by the host), or null.
  NlsLocale* (*session_locale)(SessionRecord* session);
};

// Kinds of find_named_item.
inline constexpr int SESSION_ITEM_CONTROL_BLOCK = 2;

// Largest CPUCOUNT the host takes; a larger one is lowered to it.
inline constexpr int32_t HOST_MAX_CPUCOUNT = 1024;

// A named item of the session (such as "_GCB_RLINK").
struct SessionItem {
  const char* name;    // item name (not NUL-terminated)
  size_t name_length;  // bytes of name
  int32_t kind;        // SESSION_ITEM_*
  void* record;        // the item's record (GridControlBlock for "_GCB_RLINK"), or null
};

// A text of the session encoding with its length in bytes.
struct SessionText {
  const char* text;  // null when absent
  size_t length;     // bytes
};

// The grid control block of a distributed session: the record of the
// session item "_GCB_RLINK".
struct GridControlBlock {
  int32_t processes;     // number of grid processes
  int32_t second_count;  // second count of the grid set-up
  int32_t threads;       // threads per process
  SessionText texts[4];  // control texts; macro references in the third and fourth are resolved by the reader
};
