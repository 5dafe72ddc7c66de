// The host's external sort. Records are gathered in memory, ordered by the
// request's keys with a stable sort (equal keys keep their input order, so
// a sort by a second key after a first one behaves as a statistician
// expects), and written back in that order. Every callback is reached
// through the host-callable entries the module made for it.
#include "host/core/sort_service.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "host/core/service_getters.h"
#include "host/data/missing_values.h"
#include "host/data/utility_file.h"
#include "hostif/services/sort_services.h"

namespace halvex {
namespace {

// The checks a request must pass before any callback runs.
bool request_is_sound(const SortRequest* r) {
  if (r->start_entry == nullptr || r->record_length <= 0 || r->record_count < 0) return false;
  if (r->key_count < 1 || r->keys == nullptr) return false;
  for (int k = 0; k < r->key_count; ++k) {
    const SortKey& key = r->keys[k];
    if (key.offset < 0 || key.length <= 0 || key.offset > r->record_length - key.length) return false;
    if (key.order != SORT_ASCENDING && key.order != SORT_DESCENDING) return false;
    if (key.type == SORT_KEY_DOUBLE && key.length != 8) return false;
    if (key.type == SORT_KEY_INT32 && key.length != 4) return false;
    if (key.type != SORT_KEY_DOUBLE && key.type != SORT_KEY_INT32 && key.type != SORT_KEY_BYTES) return false;
  }
  return true;
}

// -1, 0 or 1 for one key of two records, before the key's order applies.
int compare_key(const SortKey& key, const unsigned char* a, const unsigned char* b) {
  a += key.offset;
  b += key.offset;
  switch (key.type) {
    case SORT_KEY_DOUBLE: {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return compare_numeric(x, y);
    }
    case SORT_KEY_INT32: {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default: {
      int c = std::memcmp(a, b, static_cast<size_t>(key.length));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

// Reads, orders and writes the records; 0 or a negative status.
int sort_records(SortRequest* r) {
  auto read = reinterpret_cast<SortRecordFn>(r->part.entries[SORT_CB_READ]);
  auto write = reinterpret_cast<SortRecordFn>(r->part.entries[SORT_CB_WRITE]);
  if (read == nullptr || write == nullptr) return SORT_STATUS_BAD_REQUEST;
  const size_t length = static_cast<size_t>(r->record_length);
  std::vector<unsigned char> records;
  try {
    // Grown as records arrive: the count is an upper bound, not a promise.
    std::vector<unsigned char> record(length);
    for (int64_t n = 0; n < r->record_count; ++n) {
      int rc = read(r, record.data());
      if (rc == 1) break;
      if (rc != 0) return rc < 0 ? rc : -rc;
      records.insert(records.end(), record.begin(), record.end());
    }
    const size_t count = records.size() / length;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    const unsigned char* base = records.data();
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
      for (int k = 0; k < r->key_count; ++k) {
        const SortKey& key = r->keys[k];
        int c = compare_key(key, base + i * length, base + j * length);
        if (c != 0) return key.order == SORT_DESCENDING ? c > 0 : c < 0;
      }
      return false;
    });
    for (size_t i : order) {
      int rc = write(r, records.data() + i * length);
      if (rc != 0) return rc < 0 ? rc : -rc;
    }
  } catch (const std::bad_alloc&) {
    return SORT_STATUS_NO_MEMORY;
  }
  return 0;
}

// ---- callbacks over utility files -----------------------------------------
// A utility-file status (positive) as a sort status (negative).
int file_status(int rc) { return rc > 0 ? -rc : rc; }

int file_read_record(SortRequest* r, void* record) {
  int rc = ufile_read(r->input, record, static_cast<size_t>(r->record_length));
  if (rc == -1) return 1;  // end of the input
  return file_status(rc);
}

int file_write_record(SortRequest* r, void* record) {
  return file_status(ufile_write(r->output, record, static_cast<size_t>(r->record_length)));
}

int file_sort_start(SortHostPart* part, void* a, void*, void*) {
  auto* r = static_cast<SortRequest*>(a);
  if (r == nullptr || r->input == nullptr || r->output == nullptr) return SORT_STATUS_BAD_REQUEST;
  part->callbacks[SORT_CB_READ] = reinterpret_cast<void*>(&file_read_record);
  part->callbacks[SORT_CB_WRITE] = reinterpret_cast<void*>(&file_write_record);
  return 0;
}

int file_sort_finish(SortRequest* r, int status) {
  if (status != 0) return status;
  return file_status(ufile_reset(r->output, 0));
}

const SortServices kSortServices = {sizeof(SortServices), sort_run, file_sort_start, file_sort_finish};

}  // namespace

int sort_run(SortRequest* r) {
  if (r == nullptr || !request_is_sound(r)) return SORT_STATUS_BAD_REQUEST;
  auto start = reinterpret_cast<SortStartFn>(r->start_entry);
  int rc = start(&r->part, r, nullptr, nullptr);
  if (rc == 0) rc = sort_records(r);
  if (r->second_entry != nullptr) {
    int finish = reinterpret_cast<SortFinishFn>(r->second_entry)(r, rc);
    if (rc == 0) rc = finish;
  }
  return rc;
}

const SortServices* sort_services() { return &kSortServices; }

}  // namespace halvex
