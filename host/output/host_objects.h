// The host's output objects as the module reaches them: each begins with an
// ObjectHead whose first word is its class (hostif/output_objects.h), so that
// `object_send` can dispatch on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "hostif/output_objects.h"
#include "host/output/template_registry.h"

namespace halvex {

enum class ObjectKind : uint32_t { Root = 1, Manager, Data, Factoid, Group, Binding };

// What the module's object pointer points to.
struct ObjectHead {
  const ObjectClass* cls;  // first word: the class that object_send reads
  uint32_t marker;         // kObjectMarker while the object is alive
  ObjectKind kind;         // which host object this is
  void* self;              // the host object that owns this head
};
inline constexpr uint32_t kObjectMarker = 0x4F424A54;  // "OBJT"

// A dynamic variable of a template, column or object.
struct DynamicVar {
  std::string name;   // its name
  std::string text;   // its value as text
  double number = 0;  // its value when numeric
  bool numeric = false;
};

// Named apart from the data layer's column record: both live in one library.
struct OutputColumn {
  std::string name;                   // column name (may be empty: value columns)
  std::string label;                  // column label, or empty
  std::string column_template;        // column template name, or empty
  int32_t data_type = COLUMN_DOUBLE;  // ColumnDataType
  int32_t char_length = 0;            // bytes of a character cell
  int32_t width = 0;                  // display width (270), 0 when not given
  const void* cell = nullptr;         // the module's cell, read at every added row
  const void* var_info = nullptr;     // host variable-information entry, or null
  std::vector<DynamicVar> dyn;        // the column's dynamic variables
};

// Rows of one binding: values copied out of the cells at add-row time.
struct RowSet {
  std::vector<OutputColumn> columns;            // the columns as declared when bound
  std::vector<std::vector<double>> numbers;     // [column][row] for numeric columns
  std::vector<std::vector<std::string>> texts;  // [column][row] for text columns
  size_t rows = 0;
};

struct Manager;

struct DataObject {
  ObjectHead head;
  Manager* manager;                   // the manager that made it
  std::string name, label;            // PROP_NAME and PROP_LABEL
  std::vector<DynamicVar> dyn;        // MSG_SET_DYNAMIC values
  std::vector<OutputColumn> columns;  // declared columns
  bool columns_ended = false;         // MSG_END_COLUMNS seen
  bool closed = false;                // MSG_CLOSE_DATA seen (a new binding reopens it)
  std::shared_ptr<RowSet> rows;       // rows of the current binding
  bool rows_bound = false;            // `rows` belongs to a binding
};

struct Binding {
  ObjectHead head;
  DataObject* data;              // the bound data object
  std::string path;              // template path
  const TemplateDef* tmpl;       // the registry's template, or null
  std::string title;             // PROP_TITLE, or empty
  std::vector<DynamicVar> dyn;   // dynamic variables of the binding
  bool graph_data = false;       // 2640 = 1: rows feed a graph, no table
  bool emitted = false;          // MSG_EMIT seen
  std::shared_ptr<RowSet> rows;  // the rows
};

struct FactoidItem {
  std::string label;  // empty: a line without a label
  std::string value;  // formatted value
};

struct Factoid {
  ObjectHead head;
  Manager* manager;
  std::string path, name, label, title;  // template, PROP_NAME, PROP_LABEL, 267
  std::vector<DynamicVar> dyn;
  std::vector<FactoidItem> items;
  bool closed = false, released = false;
};

struct Group {
  ObjectHead head;
  Manager* manager;
  std::string name, label;  // PROP_NAME and PROP_LABEL
  int depth = 0;            // nesting depth, from 1
  bool open = true;
};

struct Manager {
  ObjectHead head;
  std::vector<std::unique_ptr<DataObject>> data;
  std::vector<std::unique_ptr<Factoid>> factoids;
  std::vector<std::unique_ptr<Group>> groups;
  std::vector<std::unique_ptr<Binding>> bindings;
  std::unordered_set<const void*> live;  // heads of this manager's objects
  std::vector<Group*> open_groups;       // innermost last
  bool released = false;
};

// Classes of the host objects (object_classes.cpp).
const ObjectClass* root_class();
const ObjectClass* manager_class();
const ObjectClass* data_class();
const ObjectClass* factoid_class();
const ObjectClass* group_class();
const ObjectClass* binding_class();
// The root object that host_output_root hands out.
ObjectHead* output_root_object();

// The host object of a module pointer when it is alive and of `kind`; null otherwise.
template <class T>
T* object_as(const void* object, ObjectKind kind) {
  if (object == nullptr) return nullptr;
  const ObjectHead* h = static_cast<const ObjectHead*>(object);
  if (h->marker != kObjectMarker || h->kind != kind) return nullptr;
  return static_cast<T*>(h->self);
}
// The same, for an object that the manager made and still holds.
template <class T>
T* manager_object(Manager* m, const void* object, ObjectKind kind) {
  if (m == nullptr || object == nullptr || !m->live.count(object)) return nullptr;
  return object_as<T>(object, kind);
}

// Handlers (output_manager.cpp, data_object.cpp, factoid.cpp).
int root_create_object(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_create_object(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_open_group(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_bind_template(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_emit(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_set_attributes(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_matrix(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_render_graph(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int manager_release(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int group_release(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int object_set_dynamic(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int data_declare_column(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int data_end_columns(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int data_add_row(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int data_close(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int factoid_add_item(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int factoid_close(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int factoid_name(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);
int factoid_release(void* obj, void* data, int32_t param, int32_t count, ObjectProperty* props);

// Shown output (data_object.cpp, factoid.cpp, graph_render.cpp).
void emit_table(const Binding& b);
void emit_factoid(Factoid& f);

}  // namespace halvex
