// Threaded levelization: the reading thread copies each usable observation's
// raw CLASS values into per-worker row buffers; every worker formats the
// values it meets (once per distinct raw value, through its own formatter of
// a FormatPool) and counts levels in its own trees; the reader merges the
// workers' trees into the engine's level trees after the input is read. A
// worker failure tears the threads down with a design-library message, and
// the pass runs again single-threaded.
//
// The combination pass may run threaded too: the reader looks each
// observation's levels up by raw value in the value maps that the
// levelization pass left (no formatting), and hands rows of levels to the
// workers, each of which collects the level combinations of every effect;
// the reader merges them. A worker failure there also issues the message,
// and the pass runs again on the reading thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "design/levelize/worker_trees.h"

struct LevelContext;
struct LevelizeEngine;
struct ModelDesign;
struct HostDataSet;
struct KernelEvent;
struct KernelThread;
struct KernelPool;
struct HostFormatBinding;
struct ValueFormatEngine;
struct VqValueText;
struct NlsService;
struct WorkerTrees;  // a worker's trees (worker_trees.h)
struct ValueMaps;    // raw values to levels for the combination pass (worker_trees.h)

// Worker failure codes (the error event's value).
inline constexpr uint32_t WORKER_FAIL_NO_MEMORY = 0x803FC002u;
inline constexpr uint32_t WORKER_FAIL_WAIT = 0x803FC009u;
// A value that a worker's formatter could not format (status 55, as any
// failure other than memory).
inline constexpr uint32_t WORKER_FAIL_FORMAT = 0x803FC00Au;
// The design status that a worker failure raises.
inline constexpr int32_t DESIGN_STATUS_WORKER_FAILED = 1012;

// One variable of a format pool.
struct FormatVariable {
  uint8_t type;             // 1 numeric, 2 character
  int32_t display_width;    // width of the formatted text
  int32_t format_width;     // the format's width
  int32_t format_decimals;  // the format's decimals
  int32_t number;           // data-set variable number
  int32_t raw_length;       // bytes of a raw value
};

struct FormatPool;
// One worker's formatter.
struct FormatterSlot {
  char* output;                  // formatted text (session encoding)
  int32_t output_length;         // bytes of `output`
  double number;                 // numeric input value
  const char* text;              // character input value
  int32_t text_length;           // bytes of `text`
  char16_t* out16;               // UTF-16 output (2 x the largest display width units)
  char16_t* in16;                // UTF-16 input, or null when no variable is character
  HostFormatBinding** bindings;  // per variable
  FormatPool* owner;             // the pool
};

struct FormatPool {
  int64_t encoding;           // session encoding id (option VQNLS.HUB_SESSION_CEI)
  int32_t workers;            // formatter slots
  int32_t count;              // variables
  int32_t longest_raw;        // longest raw value in bytes
  int32_t widest;             // largest display width (or character format width)
  FormatVariable* vars;       // per variable
  HostDataSet* data_set;      // the data set whose variables are formatted
  KernelPool* pool;           // "Format pool": everything of the format pool
  VqValueText* extension;     // `vqvaluetext`
  ValueFormatEngine* engine;  // its format engine
  NlsService* nls;            // the kernel's national-language service (transcoding)
  FormatterSlot* slots;       // one per worker
};

// format_pool_create errors.
inline constexpr int FORMAT_POOL_OK = 0;
inline constexpr int FORMAT_POOL_NO_MEMORY = 1;  // or no format binding
inline constexpr int FORMAT_POOL_BAD_ARGUMENTS = 2;
inline constexpr int FORMAT_POOL_NO_ENCODING = 3;

FormatPool* format_pool_create(HostDataSet* data_set, const int32_t* numbers, int count, int workers, int* error,
                               int width_rule);
void format_pool_destroy(FormatPool** pool);
// Formats the slot's input (number, or text and length) by variable `index`:
// 0 ok, 1 no pool or transcoder, 2 index out of range, 3 formatting failed,
// 4 transcoding failed.
int format_cached_value(FormatterSlot* slot, int index);

// One worker's row buffer.
struct ObservationBuffer {
  int64_t rows;            // rows written
  int64_t capacity;        // rows_per_buffer
  int64_t handovers;       // times handed to the worker
  int32_t worker;          // worker index
  int32_t stride;          // bytes of a row
  uint8_t* data;           // stride x capacity bytes
  uint8_t* active;         // one byte per row and CLASS variable, or null without a filter
  ModelDesign* design;     // the design
  LevelizeEngine* engine;  // the engine
};

struct LevelizeThreads;
struct WorkerSlot {
  ObservationBuffer* buffer;      // its buffer
  FormatterSlot* formatter;       // its formatter
  KernelEvent* work;              // set by the reader on hand-over, reset by the worker when done
  KernelEvent* error;             // set by the worker on failure
  KernelEvent* finished;          // set when the thread ends
  KernelEvent* stop;              // set by the reader at teardown
  KernelThread* thread;           // the worker thread
  std::atomic<uint32_t> failure;  // the error event's value
  int32_t error_code;             // host error code + 1 (worker_error_hook), 0 none
  int32_t index;                  // worker index
  LevelizeThreads* owner;         // the record
  WorkerTrees* trees;             // its trees
};

struct LevelizeThreads {
  int64_t observations;        // observations read
  uint8_t running;             // threads hold a pass
  uint8_t need_value_maps;     // the combination pass may run threaded: keep the raw values' formatted texts
  uint8_t ready;               // set-up complete (kept with the value maps for the combination pass)
  uint8_t started;             // threads started
  uint8_t value_maps_kept;     // `maps` survived the levelization teardown
  uint8_t combination_ready;   // the combination workers are running
  int32_t effect_count;        // combination pass: effects (trees per worker)
  ValueMaps* maps;             // raw values to levels, or null
  int32_t row_stride;          // bytes of a row
  int32_t status;              // 0 none, 1 no threads, 43..56 the message to issue
  int32_t class_count;         // CLASS variables
  int32_t workers;             // worker count
  int32_t longest_char;        // longest character CLASS variable
  int32_t rows_per_buffer;     // rows of a buffer
  int32_t freq_offset;         // 8 when rows carry a frequency, else 0
  int32_t* offsets;            // per CLASS variable: column offset in a row
  int32_t* widths;             // per CLASS variable: column width
  KernelPool* pool;            // "Levelize pool"
  ObservationBuffer* buffers;  // one per worker
  WorkerSlot* slots;           // one per worker
  FormatPool* formats;         // the workers' formatters
  int32_t current;             // the reader's current buffer
};

// 1 threads ready; 0 not (then threaded = 0, worker count 0, status 1).
int levelize_threads_setup(LevelContext* context, LevelizeEngine* engine);
// Stops the threads, issues the failure message, frees the workers' data:
// everything when `full`, else the value maps (and the record's pool) stay
// for the combination pass when it needs them.
void levelize_threads_teardown(LevelizeThreads* threads, ModelDesign* design, int full);
// Levels of the value maps' raw values, once the variables are finished.
void levelize_value_maps_build(LevelContext* context);
// Combination-pass threads: 1 the workers are running, else 0 (the pass
// then runs on the reading thread).
int levelize_threads_start(LevelContext* context);
// Ends the combination threads (messages of a failure) and releases what the
// record holds; harmless when nothing runs.
void levelize_threads_stop(LevelContext* context);
// The reading thread's side of the threaded combination pass: the keys of
// every effect (an array of the design's effect count). 0 done, 1 a worker
// failed (the caller stops the threads and reads the input itself).
int levelize_combinations_threaded(LevelContext* context, CombinationKeys* keys);
// Worker thread functions and buffer routines: levelization, combinations.
// A buffer routine gives 0, or one of these.
inline constexpr int LEVELIZE_WORKER_NO_MEMORY = 1;
inline constexpr int LEVELIZE_WORKER_FORMAT_FAILED = 2;
int levelize_worker_main(void* slot);
int levelize_worker_buffer(WorkerSlot* slot);
int levelize_worker(void* slot);
int levelize_process_buffer(WorkerSlot* slot);
// The reading thread's hand-over: a full buffer to its worker; the next free
// buffer (-1 when a worker failed on the way); every worker idle (false when
// one failed); the status of the first failed worker (56 out of memory, else 55).
void levelize_hand_over(LevelizeThreads* threads, int worker);
int levelize_take_free_buffer(LevelizeThreads* threads);
bool levelize_wait_idle(LevelizeThreads* threads);
int32_t levelize_failure_status(const LevelizeThreads* threads);
// A pass's full current buffer: handed over, and the next free one made
// current (false when a worker failed on the way).
bool levelize_pass_next_buffer(LevelizeThreads* threads);
// The end of a pass's rows: the partly filled buffer handed over and every
// worker idle (false when one failed).
bool levelize_pass_drain(LevelizeThreads* threads);
// Error hook of a worker thread: keeps the host error code + 1.
void worker_error_hook(void* slot, int code);
// The status (message number) of a worker's error code (host code + 1).
int32_t worker_failure_status(int32_t error_code);
// The reader's side of the threaded pass: 0 when the levels were found, 1
// when a worker failed (the threads are torn down; the caller reruns).
int levelize_run_threaded(LevelizeEngine* engine, ModelDesign* design);
// Rows per buffer from the memory figure, the row bytes of all workers and
// the observation count.
int32_t levelize_rows_per_buffer(int64_t memory_figure, int64_t all_workers_row_bytes, int64_t observations,
                                 int32_t workers);
