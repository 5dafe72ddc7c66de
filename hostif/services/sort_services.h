// Table 472: external sort. A sort request names its records (where they come
// from and where they go, through callbacks) and its keys; the host reads
// every record, orders them by the keys and writes them back in order.
//
// The callbacks run inside the host's sort, so they are reached only through
// host-callable entries: the host calls `start_entry` with the request's
// `part`; that start callback fills `part.callbacks` and makes an entry for
// each into `part.entries`, through which the host then reads and writes the
// records. After the last record (or a failure) the host calls `second_entry`
// when the request has one.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostUtilityFile;
struct SortRequest;
struct SortHostPart;

// Key types of SortKey::type.
inline constexpr int32_t SORT_KEY_DOUBLE = 1;  // 8-byte double; missing values first (._ . .A-.Z), then numbers
inline constexpr int32_t SORT_KEY_BYTES = 2;   // `length` bytes compared as unsigned bytes
inline constexpr int32_t SORT_KEY_INT32 = 3;   // 4-byte signed integer

// Orders of SortKey::order.
inline constexpr int32_t SORT_ASCENDING = 0;
inline constexpr int32_t SORT_DESCENDING = 1;

// Positions in SortHostPart::callbacks and ::entries.
inline constexpr int SORT_CB_READ = 0;   // SortRecordFn: next input record
inline constexpr int SORT_CB_WRITE = 1;  // SortRecordFn: next record in sorted order
inline constexpr int SORT_CALLBACKS = 8;

// Status of sort_run for a request it cannot run (bad record length, key
// outside the record, unknown key type, no read or write callback).
inline constexpr int SORT_STATUS_BAD_REQUEST = -2;
// Status of sort_run when the records do not fit in memory.
inline constexpr int SORT_STATUS_NO_MEMORY = -3;

// Record callback: read fills `record` (record_length bytes) and returns 0,
// 1 at the end of the input, or a negative status; write takes `record` and
// returns 0 or a negative status.
typedef int (*SortRecordFn)(SortRequest* request, void* record);
// Start callback: fills part->callbacks (and, through the module's entry
// wrapper, part->entries). The host passes (part, request, null, null).
// 0, or a negative status that ends the sort.
typedef int (*SortStartFn)(SortHostPart* part, void* a, void* b, void* c);
// Second callback: called once after the records are written, or after a
// failure with its status; returns 0 or a negative status.
typedef int (*SortFinishFn)(SortRequest* request, int status);

struct SortKey {
  int32_t offset;  // bytes from the start of the record
  int32_t length;  // bytes: 8 for SORT_KEY_DOUBLE, 4 for SORT_KEY_INT32, 1 or more for SORT_KEY_BYTES
  int32_t type;    // SORT_KEY_*
  int32_t order;   // SORT_ASCENDING or SORT_DESCENDING
};

// The part of a request that the host hands to the start callback.
struct SortHostPart {
  void* callbacks[SORT_CALLBACKS];  // SORT_CB_* routines, set by the start callback
  void* entries[SORT_CALLBACKS];    // host-callable entries of `callbacks` (entries[0] first holds the start callback)
};

struct SortRequest {
  SortStartFn start;        // start callback (the module's caller sets it)
  SortFinishFn second;      // second callback, or null
  void* start_entry;        // host-callable entry of the start callback (made by run_sort_request)
  void* second_entry;       // host-callable entry of `second`, or null (made by run_sort_request)
  SortHostPart part;        // handed to the start callback
  HostUtilityFile* input;   // records to sort (the file callbacks of the table read it)
  HostUtilityFile* output;  // receives the sorted records (the file callbacks write it)
  int32_t record_length;    // bytes of one record
  int32_t key_count;        // entries of `keys`, 1 or more
  const SortKey* keys;      // keys, most significant first
  int64_t record_count;     // records to read: the read callback is asked at most this often
  void* buffer;             // work buffer of `buffer_records` records offered to the host, or null
  int64_t buffer_records;   // records that fit in `buffer`
};

struct SortServices {
  uint32_t size;  // sizeof(SortServices)
  // Runs a request: start callback, all records read, stable order by the
  // keys (records with equal keys keep their input order), all records
  // written, second callback. 0, or a negative status (a callback's own, or
  // SORT_STATUS_*).
  int (*sort_run)(SortRequest* request);
  // Start callback over utility files: reads `input` and writes `output`,
  // both already at their start.
  SortStartFn file_sort_start;
  // Second callback over utility files: rewinds `output` for reading.
  SortFinishFn file_sort_finish;
};
