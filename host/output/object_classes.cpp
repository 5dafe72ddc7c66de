// The class records of the host's output objects: bucket tables of message
// entries, chained to a common parent that takes the messages every object
// takes (MSG_SET_DYNAMIC).
#include <array>
#include <initializer_list>
#include <utility>

#include "host/output/host_objects.h"

namespace halvex {
namespace {

// Builds one class record for each kind of output object, with a bucket table that leads from a
// message key to its handler. Data objects and factoids have the base table's class as parent,
// while the other classes have none. Release and name handlers stand in the two slots outside the
// buckets. The records are function-local statics, built when first asked for, so a parent exists
// before its child and the pointers kept in object heads stay valid.
constexpr int32_t kBucketMask = 15;

// A class with its own bucket table and entries.
struct ClassTable {
  // Owns the entries that the buckets and next links point to; as each is on the heap, its address
  // holds while the vector grows.
  std::vector<std::unique_ptr<ObjectMessageEntry>> entries;
  std::array<ObjectMessageEntry*, kBucketMask + 1> buckets{};
  ObjectClass cls{};

  ClassTable(const ObjectClass* parent, std::initializer_list<std::pair<int32_t, ObjectHandler>> handlers,
             ObjectHandler slot_a = nullptr, ObjectHandler slot_b = nullptr) {
    for (const auto& [key, fn] : handlers) {
      auto e = std::make_unique<ObjectMessageEntry>();
      e->key = key;
      e->handler = {fn, key};
      e->data = nullptr;
      // New entries go to the front of their bucket.
      e->next = buckets[key & kBucketMask];
      // The mask gives an index from 0 to 15, also for a negative key; key 35 goes to bucket 3. If
      // a key were listed twice, the later entry would come first in the chain.
      buckets[key & kBucketMask] = e.get();
      entries.push_back(std::move(e));
    }
    cls.parent = parent;
    // This points into the same ClassTable, so a table must stay where it was built and not be
    // moved.
    cls.buckets = buckets.data();
    cls.slot_a = {{slot_a, 0}, nullptr};
    cls.slot_b = {{slot_b, 0}, nullptr};
    cls.mask = kBucketMask;
  }
};

const ClassTable& base_table() {
  static const ClassTable t(nullptr, {{MSG_SET_DYNAMIC, object_set_dynamic}});
  return t;
}

}  // namespace

const ObjectClass* root_class() {
  static const ClassTable t(nullptr, {{MSG_CREATE_OBJECT, root_create_object}});
  return &t.cls;
}

const ObjectClass* manager_class() {
  static const ClassTable t(nullptr,
                            {{MSG_CREATE_OBJECT, manager_create_object},
                             {MSG_OPEN_GROUP, manager_open_group},
                             {MSG_BIND_TEMPLATE, manager_bind_template},
                             {MSG_EMIT, manager_emit},
                             {MSG_SET_ATTRIBUTES, manager_set_attributes},
                             {MSG_MATRIX, manager_matrix},
                             {MSG_RENDER_GRAPH, manager_render_graph}},
                            nullptr, manager_release);
  return &t.cls;
}

const ObjectClass* data_class() {
  static const ClassTable t(&base_table().cls, {{MSG_DECLARE_COLUMN, data_declare_column},
                                                {MSG_END_COLUMNS, data_end_columns},
                                                {MSG_ADD_ROW, data_add_row},
                                                {MSG_CLOSE_DATA, data_close}});
  return &t.cls;
}

const ObjectClass* factoid_class() {
  static const ClassTable t(&base_table().cls, {{MSG_ADD_ITEM, factoid_add_item}, {MSG_CLOSE_DATA, factoid_close}},
                            factoid_name, factoid_release);
  return &t.cls;
}

// A group has no handlers in its buckets; it is closed through slot B.
const ObjectClass* group_class() {
  static const ClassTable t(nullptr, {}, nullptr, group_release);
  return &t.cls;
}

// Bindings have no handlers of their own: they are named in messages to the manager, such as
// MSG_EMIT.
const ObjectClass* binding_class() {
  static const ClassTable t(nullptr, {});
  return &t.cls;
}

ObjectHead* output_root_object() {
  static ObjectHead root{root_class(), kObjectMarker, ObjectKind::Root, nullptr};
  return &root;
}

}  // namespace halvex
