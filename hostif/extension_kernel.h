// The host's extension framework: kernel, pools, journals, events, threads,
// option reading, extension loading and the national-language service.
// `survproc` takes the kernel from the HostInstance; `vqnpmle` receives it
// through its exports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/services/message_args.h"

struct ExtensionKernel;
struct KernelPool;
struct Journal;
struct ExtensionHandle;
struct KernelEvent;
struct KernelThread;
struct NlsService;
struct NlsTranscoder;
struct NlsLocale;

// ---- pools -------------------------------------------------------------
inline constexpr uint32_t KERNEL_POOL_ZERO = 0x80000000u;  // zero-filled block

struct KernelPoolOps {
  uint32_t size;                                                     // sizeof(KernelPoolOps)
  void (*destroy)(KernelPool* pool);                                 // frees every block
  void* (*allocate)(KernelPool* pool, size_t size, uint32_t flags);  // block or null
  void (*free)(KernelPool* pool, void* block);                       // back to this pool
};
struct KernelPool {
  const KernelPoolOps* ops;  // set by the framework
};
struct KernelPoolOptions {
  uint32_t size;   // sizeof(KernelPoolOptions)
  uint32_t flags;  // reserved, 0
  size_t initial;  // first chunk in bytes (0: framework default)
};

// ---- journals ------------------------------------------------------------
// Message severities of journal entries.
enum JournalSeverity : int32_t { SEV_NOTE = 2, SEV_WARNING = 3, SEV_ERROR = 4 };

// A sink receives replayed journal text: one call per chunk of UTF-16 units.
struct JournalSink {
  void* context;                                                    // the sink's owner
  int (*write)(void* context, const char16_t* text, size_t units);  // 0 on success
};
struct JournalOptions {
  uint32_t size;      // sizeof(JournalOptions)
  uint32_t capacity;  // bytes of journal text kept (1,024,000 by the callers)
};
inline constexpr uint32_t JOURNAL_OPTION_SINK = 0x20000;  // attach (non-null) / detach (null) a sink

struct JournalOps {
  uint32_t size;  // sizeof(JournalOps)
  void (*release)(Journal* journal);
  int (*write_text)(Journal* journal, int severity, const char16_t* text, size_t units);
  // Formats catalogued message `id` with arguments into `out` (UTF-16, NUL-terminated).
  int (*format_message)(Journal* journal, uint32_t id, const HostMsgArg* args, int nargs, char16_t* out,
                        size_t out_units);
  int (*log)(Journal* journal, int severity, uint32_t id, const HostMsgArg* args, int nargs);
  int (*has_entries)(Journal* journal);  // 1 when not empty
  int (*set_option)(Journal* journal, uint32_t option, void* value);
  // Sends every entry to the attached sink and empties the journal.
  int (*replay)(Journal* journal);
};
struct Journal {
  const JournalOps* ops;  // set by the framework
};

// ---- events and threads --------------------------------------------------
struct KernelEventOps {
  uint32_t size;  // sizeof(KernelEventOps)
  void (*release)(KernelEvent* event);
  void (*set)(KernelEvent* event);
  void (*reset)(KernelEvent* event);
  // Waits until the event is set; timeout_ms < 0 waits forever. 0 when set.
  int (*wait)(KernelEvent* event, int timeout_ms);
};
struct KernelEvent {
  const KernelEventOps* ops;  // set by the framework
};

typedef int (*KernelThreadRoutine)(void* argument);
// Error hook of a worker thread: called on a host error raised on that thread
// in place of ending the step.
typedef void (*KernelErrorHook)(void* context, int code);

struct ThreadRequest {
  KernelThreadRoutine routine;  // what the thread runs
  void* argument;               // passed to routine
  KernelEvent* completion;      // set when routine returns, or null
  uint32_t flags;               // reserved, 0
};
struct KernelThreadOps {
  uint32_t size;                          // sizeof(KernelThreadOps)
  void (*release)(KernelThread* thread);  // joins first
  int (*join)(KernelThread* thread);      // the routine's result
  // Waits on `count` events: `all` 0 until any one is set (*signalled, when
  // not null, gets its index), else until every one is. timeout_ms < 0
  // waits forever. 0 when the wait was met, 1 on timeout.
  int (*wait)(KernelThread* thread, int count, KernelEvent** events, int* signalled, uint8_t all, int timeout_ms);
};
struct KernelThread {
  const KernelThreadOps* ops;  // set by the framework
  KernelErrorHook error_hook;  // levelization workers install theirs here
  void* error_context;         // argument of error_hook
};

// ---- national-language service ------------------------------------------
// Encoding identifiers of the host's national-language service.
inline constexpr int32_t NLS_ENCODING_UTF8 = 20;    // the session's own
inline constexpr int32_t NLS_ENCODING_LATIN1 = 29;  // ISO 8859-1

// A transcoder between UTF-16 and one encoding, made by the service for an
// encoding identifier and released by its owner.
struct NlsTranscoderOps {
  uint32_t size;  // sizeof(NlsTranscoderOps)
  void (*release)(NlsTranscoder* t);
  // UTF-16 to the encoding; returns bytes written, or -1 (a unit it cannot
  // encode, malformed UTF-16, or no room).
  long (*from_utf16)(NlsTranscoder* t, const char16_t* text, size_t units, char* out, size_t out_bytes);
  // The encoding to UTF-16; returns units written, or -1.
  long (*to_utf16)(NlsTranscoder* t, const char* text, size_t bytes, char16_t* out, size_t out_units);
  // Bytes that `units` UTF-16 units may need in the encoding.
  size_t (*bytes_for_units)(NlsTranscoder* t, size_t units);
};
struct NlsTranscoder {
  const NlsTranscoderOps* ops;  // set by the service
};

// A locale object of the service (by name, or the session's).
struct NlsLocaleOps {
  uint32_t size;  // sizeof(NlsLocaleOps)
  // The locale's name in UTF-16 (not terminated): 0 with *units set, or
  // non-zero when it does not fit in `capacity` units.
  int (*name)(NlsLocale* locale, char16_t* out, size_t capacity, size_t* units);
};
struct NlsLocale {
  const NlsLocaleOps* ops;  // set by the service
};

struct NlsServiceOps {
  uint32_t size;                                     // sizeof(NlsServiceOps)
  const char* (*session_encoding)(NlsService* nls);  // e.g. "UTF-8"
  // Transcodes session text to UTF-16; returns units written, or -1.
  long (*to_utf16)(NlsService* nls, const char* text, size_t bytes, char16_t* out, size_t out_units);
  // Transcodes UTF-16 to session text; returns bytes written, or -1.
  long (*from_utf16)(NlsService* nls, const char16_t* text, size_t units, char* out, size_t out_bytes);
  // Bytes needed for `units` UTF-16 units in the session encoding.
  size_t (*bytes_for_units)(NlsService* nls, size_t units);
  // Upper-cases `count` units starting at `unit`, returning the first one's upper case.
  char16_t (*upcase)(NlsService* nls, char16_t unit, int count);
  // Loads a character-data extension by its 8-character name.
  ExtensionHandle* (*load_chardata)(NlsService* nls, const char* name8);
  // A locale object by name, or null; given back with release_locale.
  NlsLocale* (*locale_by_name)(NlsService* nls, const char* name);
  // The identifier of the session encoding (NLS_ENCODING_*).
  int32_t (*session_encoding_id)(NlsService* nls);
  // A new transcoder for an encoding identifier, or null when the service
  // does not know it; the two further arguments are 0.
  NlsTranscoder* (*transcoder_for)(NlsService* nls, int32_t encoding, int, int);
  void (*release_locale)(NlsService* nls, NlsLocale* locale);
};
struct NlsService {
  const NlsServiceOps* ops;   // set by the framework
  ExtensionHandle* chardata;  // `vqchardata`, loaded on first use by its callers
};

// ---- extensions ----------------------------------------------------------
// Every extension object begins with these framework-owned words; the
// extension's own operations follow.
struct ExtensionHandle {
  void (*release)(ExtensionHandle* self);  // set by the framework; releases the extension
  void* framework;                         // framework bookkeeping (not the extension's)
};

// Exported by every extension library: the framework looks it up by this
// name and calls it to release a handle the library made.
extern "C" void vqext_release(ExtensionHandle* self);

// ---- the kernel ----------------------------------------------------------
struct ExtensionKernelOps {
  uint32_t size;  // sizeof(ExtensionKernelOps)
  KernelEvent* (*create_event)(ExtensionKernel* k, const int* initial_state, int, int);
  Journal* (*create_journal)(ExtensionKernel* k, const JournalOptions* options, int, const char* name);
  KernelPool* (*create_pool)(ExtensionKernel* k, const KernelPoolOptions* options, KernelPool* parent,
                             const char* name);
  // Loads a host or own extension by its UTF-16 name; null when it cannot.
  ExtensionHandle* (*load_extension)(ExtensionKernel* k, const char16_t* name, size_t units, int);
  KernelThread* (*create_thread)(ExtensionKernel* k, const ThreadRequest* request, int, int);
  KernelThread* (*current_thread)(ExtensionKernel* k);
  // kind 3: numeric (value is double*), 4: text (value is char16_t*, *size in units).
  int (*read_option)(ExtensionKernel* k, const char16_t* key, size_t units, int kind, void* value, size_t* size);
  NlsService* (*nls)(ExtensionKernel* k);  // null when the session has none
  int (*query_status)(ExtensionKernel* k, int item, int* out, uint32_t flags);
  // The kernel's default object: waits of callers that have no thread
  // object of their own go through it; null when the kernel has none.
  KernelThread* (*default_object)(ExtensionKernel* k);
};
struct ExtensionKernel {
  const ExtensionKernelOps* ops;  // set by the host
};

// Option kinds of read_option.
inline constexpr int KERNEL_OPTION_NUMERIC = 3;
inline constexpr int KERNEL_OPTION_TEXT = 4;
