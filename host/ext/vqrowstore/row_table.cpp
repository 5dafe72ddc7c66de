// Row tables of vqrowstore: fixed-size rows appended through a current-row
// buffer, stored in chunks, then read or updated in order or by position.
#include <cstring>
#include <new>

#include "rowstore_internal.h"

namespace vqrowstore_impl {
namespace {

// Keeps fixed-size rows in a growing list of chunks and hands out pointers into them. A writer
// fills the buffer from current_row and calls append, which copies it into the chunks, or reserves
// rows in bulk with append_rows; finish ends the writing. Readers walk the rows with open_table
// and next_row, or go straight to one with row_at. fill_table_ops publishes these functions in the
// store's table of operations.
RowTableImpl* impl(RowTable* t) { return reinterpret_cast<RowTableImpl*>(t); }

// The caller owns the table until release_table. Both row sizes in the descriptor must agree and
// be nonzero.
RowTable* create_table(VqRowStore*, const RowTableDesc* desc) {
  if (desc == nullptr || desc->row_size == 0 || desc->row_size != desc->row_size2) return nullptr;
  auto* t = new (std::nothrow) RowTableImpl;
  if (t == nullptr) return nullptr;
  t->row_size = desc->row_size;
  t->companion = desc->companion;
  try {
    t->current.assign(desc->row_size, 0);
  } catch (const std::bad_alloc&) {
    delete t;
    return nullptr;
  }
  return reinterpret_cast<RowTable*>(t);
}

// Adds the next chunk of the table. false (the table takes no more rows)
// when it cannot be allocated.
bool add_chunk(RowTableImpl* t) {
  auto* chunk = new (std::nothrow) unsigned char[static_cast<size_t>(chunk_rows(t->chunks.size())) * t->row_size];
  if (chunk != nullptr) {
    try {
      t->chunks.emplace_back(chunk);
      return true;
    } catch (const std::bad_alloc&) {
      // The list could not grow, so nothing owns the chunk yet and it must be freed here.
      delete[] chunk;
    }
  }
  // Nothing here sets the flag back, so one failed allocation ends all writing, while stored rows
  // stay readable.
  t->current_ok = false;
  return false;
}

// One buffer serves all rows, so the pointer stays the same across appends.
void* current_row(RowTable* table) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || !t->current_ok || t->finished) return nullptr;
  return t->current.data();
}

int append(RowTable* table, int64_t, int64_t) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || t->finished || !t->current_ok) return ROWSTORE_BAD_ARGUMENT;
  // Every chunk so far is full.
  if (t->rows == chunk_start(t->chunks.size()) && !add_chunk(t)) return ROWSTORE_NO_MEMORY;
  std::memcpy(t->at(t->rows), t->current.data(), t->row_size);
  ++t->rows;
  // Fields the writer leaves unset in the next row are therefore 0, not the previous row's values.
  std::memset(t->current.data(), 0, t->row_size);
  return ROWSTORE_OK;
}

// The new rows hold no defined content until the caller writes them, for example through row_at.
// With 10 rows and count 5, they are rows 10 to 14. If a chunk fails, the row count stays as it
// was, though chunks already added remain.
int append_rows(RowTable* table, int64_t count) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || t->finished || !t->current_ok || count < 0) return ROWSTORE_BAD_ARGUMENT;
  const int64_t target = t->rows + count;
  // Chunks are made as append makes them, only several at once, and left
  // unwritten.
  while (chunk_start(t->chunks.size()) < target)
    if (!add_chunk(t)) return ROWSTORE_NO_MEMORY;
  t->rows = target;
  return ROWSTORE_OK;
}

int64_t position(RowTable* table) { return table ? impl(table)->rows : 0; }

int finish(RowTable* table) {
  if (table == nullptr) return ROWSTORE_BAD_ARGUMENT;
  impl(table)->finished = true;
  return ROWSTORE_OK;
}

// Opening again rewinds to the first row, and finish need not have been called.
int open_table(RowTable* table, int mode) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || (mode != ROWSTORE_OPEN_READ && mode != ROWSTORE_OPEN_UPDATE)) return ROWSTORE_BAD_ARGUMENT;
  t->open_mode = mode;
  t->cursor = 0;
  return ROWSTORE_OK;
}

// Returns the stored row itself, not a copy, and null after the last one.
double* next_row(RowTable* table, int) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || t->open_mode == 0 || t->cursor >= t->rows) return nullptr;
  return reinterpret_cast<double*>(t->at(t->cursor++));
}

int close_table(RowTable* table, int) {
  if (table == nullptr) return ROWSTORE_BAD_ARGUMENT;
  impl(table)->open_mode = 0;
  return ROWSTORE_OK;
}

int64_t row_count(RowTable* table) { return table ? impl(table)->rows : 0; }

// Clearing the holder makes a second call with it harmless.
void release_table(RowTable** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  delete impl(*holder);
  *holder = nullptr;
}

// Works whether or not the table is open and leaves the cursor alone.
double* row_at(RowTable* table, int64_t i) {
  RowTableImpl* t = impl(table);
  if (t == nullptr || i < 0 || i >= t->rows) return nullptr;
  return reinterpret_cast<double*>(t->at(i));
}

}  // namespace

void fill_table_ops(VqRowStore* ops) {
  ops->create_table = create_table;
  ops->current_row = current_row;
  ops->append = append;
  ops->position = position;
  ops->finish = finish;
  ops->open_table = open_table;
  ops->next_row = next_row;
  ops->close_table = close_table;
  ops->row_count = row_count;
  ops->release_table = release_table;
  ops->row_at = row_at;
  ops->append_rows = append_rows;
}

}  // namespace vqrowstore_impl
