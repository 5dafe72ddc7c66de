// The life of one table of the procedure on the step's OutputManager:
// create the data object, declare its columns, bind a template, add rows,
// close and emit. The results of the messages are not looked at: the output
// system reports its own failures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "hostif/output_objects.h"

struct ByGroupData;
struct OutputObjects;
struct HostString;

// A dynamic variable of a template binding: name and value (int or double).
struct TableDynamic {
  const char* name;   // the variable's name
  bool is_double;     // which of the two values is meant
  int32_t int_value;  // integer value
  double dbl_value;   // double value
};

// MSG_CREATE_OBJECT of a "data" object named `name` with the host string
// `label`; the data object, or null when the output system refused it.
void* table_create(const OutputObjects* state, const char* name, HostString* label);
// MSG_DECLARE_COLUMN with the given properties in their order.
void table_declare(void* data, std::initializer_list<ObjectProperty> props);
// MSG_END_COLUMNS, then MSG_BIND_TEMPLATE on the OutputManager; returns the
// template handle. `data_prop` is the property id of the data-object entry
// (0, or 504 for ConvergenceStatus); `title` may be null.
void* table_bind(const OutputObjects* state, void* data, uint16_t data_prop, const char* title, const char* path,
                 std::initializer_list<TableDynamic> dynamics = {});
// MSG_ADD_ROW on the data object.
void table_add_row(void* data);
// MSG_CLOSE_DATA (with PROP_CLOSE_OPTION 1 when `close_option`), then MSG_EMIT.
void table_close_and_emit(const OutputObjects* state, void* data, void* handle, bool close_option = false);

// A block from the BY group's pool (HOST_BLOCK_ZEROED: zero-filled); the step
// ends with STEP_RC_NO_MEMORY when there is none.
void* table_alloc(const ByGroupData* state, size_t bytes);
void table_free(const ByGroupData* state, void* block);

// Property helpers of the column declarations.
ObjectProperty prop_type(int32_t column_type);
ObjectProperty prop_label_msg(int32_t set, int32_t number);
ObjectProperty prop_name_text(const char* name);
ObjectProperty prop_template_text(const char* path);
