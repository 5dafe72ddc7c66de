// The table sequence shared by every table writer of the procedure.
#include "procedure/tables/table_sequence.h"

#include <cstring>
#include <vector>

#include "procedure/proc_state.h"
#include "support/host/host_access.h"
#include "support/host/host_access_output.h"

namespace {
// Identification property of a data object (host-defined meaning).
constexpr uint16_t kPropIdentification = 148;
// Allocation flags of a zero-filled work block of a table.

int32_t text_length(const char* s) { return static_cast<int32_t>(std::strlen(s)); }
}  // namespace

ObjectProperty prop_type(int32_t column_type) { return prop_int(PROP_DATA_TYPE, column_type); }
ObjectProperty prop_label_msg(int32_t set, int32_t number) {
  return prop_string(PROP_LABEL, host_msg_text(set, number));
}
// The length is taken with strlen, so name must be a non-null, zero-terminated string.
ObjectProperty prop_name_text(const char* name) { return prop_string(PROP_NAME, host_text(name, text_length(name))); }
ObjectProperty prop_template_text(const char* path) {
  return prop_string(PROP_TEMPLATE, host_text(path, text_length(path)));
}

// Starts the sequence that every table follows: create, declare the columns, bind the template,
// add rows, close and emit. Without an output manager it returns null, and the later steps accept
// that null and do nothing, so writers need no checks of their own.
void* table_create(const OutputObjects* state, const char* name, HostString* label) {
  if (state->output_manager == nullptr) return nullptr;
  ObjectProperty props[6] = {
      prop_text(PROP_CLASS_DOMAIN, "qtx", 3),
      prop_text(PROP_CLASS_NAME, "data", 4),
      prop_out_object(PROP_OUT_OBJECT),
      prop_int(kPropIdentification, -1),
      prop_name_text(name),
      prop_string(PROP_LABEL, label),
  };
  object_send(state->output_manager, nullptr, MSG_CREATE_OBJECT, 6, props);
  // The host returns the new object through the third property, so its position in props and this
  // index belong together.
  return prop_get_pointer(props[2]);
}

// The elements of an initializer_list are const, so they are copied into a vector to give
// object_send an array it can modify.
void table_declare(void* data, std::initializer_list<ObjectProperty> props) {
  if (data == nullptr) return;
  std::vector<ObjectProperty> list(props);
  object_send(data, nullptr, MSG_DECLARE_COLUMN, static_cast<int32_t>(list.size()), list.data());
}

// Ends the column declarations and ties the data object to its template, so all columns must be
// declared before this call. The returned handle is what table_close_and_emit sends out.
void* table_bind(const OutputObjects* state, void* data, uint16_t data_prop, const char* title, const char* path,
                 std::initializer_list<TableDynamic> dynamics) {
  if (data == nullptr) return nullptr;
  object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr);
  std::vector<ObjectProperty> props;
  // Must stay first, because the handle is read back from props[0].
  props.push_back(prop_out_object(PROP_POSITIONAL));
  props.push_back(prop_in_object(data, data_prop));
  if (title != nullptr) props.push_back(prop_string(PROP_TITLE, host_text(title, text_length(title))));
  props.push_back(prop_template_text(path));
  // Each dynamic adds a name directly followed by its value. A title and two dynamics make 2 + 1 +
  // 1 + 4 = 8 properties.
  for (const TableDynamic& d : dynamics) {
    props.push_back(prop_string(PROP_DYN_NAME, host_text(d.name, text_length(d.name))));
    props.push_back(d.is_double ? prop_double(PROP_VALUE, d.dbl_value) : prop_int(PROP_VALUE, d.int_value));
  }
  object_send(state->output_manager, nullptr, MSG_BIND_TEMPLATE, static_cast<int32_t>(props.size()), props.data());
  return prop_get_pointer(props[0]);
}

// No values are passed: the row consists of what the declared cells hold now, so the caller fills
// them first.
void table_add_row(void* data) {
  if (data != nullptr) object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr);
}

// Closes the data before emitting the handle. The two are checked separately, so a table that was
// created but got no handle is still closed.
void table_close_and_emit(const OutputObjects* state, void* data, void* handle, bool close_option) {
  if (data != nullptr) {
    ObjectProperty option = prop_int(PROP_CLOSE_OPTION, 1);
    object_send(data, nullptr, MSG_CLOSE_DATA, close_option ? 1 : 0, close_option ? &option : nullptr);
  }
  if (handle != nullptr) {
    ObjectProperty emit = prop_in_object(handle, PROP_POSITIONAL);
    object_send(state->output_manager, nullptr, MSG_EMIT, 1, &emit);
  }
}

// A missing pool is handled like exhausted memory and ends the step. Callers rely on the zero
// fill, for example for level labels that are never set.
void* table_alloc(const ByGroupData* state, size_t bytes) {
  void* block = state->group_pool ? host_pool_alloc(state->group_pool, bytes, HOST_BLOCK_ZEROED) : nullptr;
  if (block == nullptr) host_step_exit(STEP_RC_NO_MEMORY, 0);
  return block;
}

void table_free(const ByGroupData* state, void* block) {
  if (block != nullptr && state->group_pool != nullptr) host_pool_free(state->group_pool, block);
}
