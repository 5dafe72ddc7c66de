// The BY group's row container of the host extension vqrowstore: made with
// the state's creation description, filled one 48-byte ObservationRow at a
// time through the container's current-row buffer, or a block of rows at
// once through its bulk rows, and released through the extension's own
// release operation at the end of the group.
#include <cstddef>
#include <cstring>

#include "hostif/ext/vqrowstore.h"
#include "public/npmle_api.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"
#include "procedure/step_routines.h"

namespace {

constexpr int32_t kRowBytes = sizeof(ObservationRow);

VqRowStore* row_store(const ProcState* state) { return reinterpret_cast<VqRowStore*>(state->rowstore); }

}  // namespace

RowTable* create_row_container(ProcState* state) {
  state->row_desc[0] = kRowBytes;
  state->row_desc[1] = kRowBytes;
  state->row_desc[2] = 0;
  VqRowStore* store = row_store(state);
  if (store == nullptr || store->create_table == nullptr) return nullptr;
  RowTableDesc desc{static_cast<uint32_t>(state->row_desc[0]), static_cast<uint32_t>(state->row_desc[1]),
                    static_cast<uint32_t>(state->row_desc[2]), 0, nullptr};
  return store->create_table(store, &desc);
}

int append_observation_row(ProcState* state, const ObservationRow& row) {
  VqRowStore* store = row_store(state);
  auto* table = static_cast<RowTable*>(state->row_container);
  void* buffer = store->current_row(table);
  if (buffer == nullptr) return ROWSTORE_NO_MEMORY;
  std::memcpy(buffer, &row, sizeof row);
  const int64_t position = store->position(table);
  return store->append(table, position, position);
}

int append_observation_rows(ProcState* state, const ObservationRow* rows, int64_t count) {
  if (count <= 0) return ROWSTORE_OK;
  VqRowStore* store = row_store(state);
  auto* table = static_cast<RowTable*>(state->row_container);
  // A store without bulk rows takes them one at a time.
  if (store->size < offsetof(VqRowStore, append_rows) + sizeof store->append_rows || store->append_rows == nullptr) {
    for (int64_t i = 0; i < count; ++i)
      if (const int rc = append_observation_row(state, rows[i]); rc != ROWSTORE_OK) return rc;
    return ROWSTORE_OK;
  }
  const int64_t first = store->position(table);
  if (const int rc = store->append_rows(table, count); rc != ROWSTORE_OK) return rc;
  for (int64_t i = 0; i < count; ++i) std::memcpy(store->row_at(table, first + i), &rows[i], sizeof rows[i]);
  return ROWSTORE_OK;
}

void finish_row_container(ProcState* state) {
  if (state->row_container != nullptr) row_store(state)->finish(static_cast<RowTable*>(state->row_container));
}

void release_row_container(ProcState* state) {
  VqRowStore* store = row_store(state);
  if (store != nullptr && state->row_container != nullptr) {
    auto* table = static_cast<RowTable*>(state->row_container);
    store->release_table(&table);
  }
  state->row_container = nullptr;
}
