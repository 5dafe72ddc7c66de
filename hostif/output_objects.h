// Output objects of the host's output system: the typed property entry that
// every output-object message carries, the type codes, the message keys and
// the property ids, and the class layout that `object_send` walks.
//
// An output object is reached through an object slot whose first word points
// to its class. A class holds its parent, a bucket table of message entries
// (bucket = key AND mask), and two fixed method slots (A and B) that the
// module calls directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- property entry -------------------------------------------------------

// One typed property of a message. The layout is the host's interface.
struct ObjectProperty {
  uint16_t id;       // property id; 0 for a positional object argument
  uint16_t type;     // OBJ_TYPE_* code: how `value` and `extra` are read
  uint32_t unused;   // not used; 0
  uint8_t value[8];  // value by type: byte, i32 (low half), f64, pointer, flag (high half),
                     // or u16 length/count in bytes 2-3 for counted types
  void* extra;       // counted types: the text or array pointer; else unused
};
static_assert(sizeof(ObjectProperty) == 24, "ObjectProperty is 24 bytes");
static_assert(offsetof(ObjectProperty, id) == 0);
static_assert(offsetof(ObjectProperty, type) == 2);
static_assert(offsetof(ObjectProperty, value) == 8);
static_assert(offsetof(ObjectProperty, extra) == 16);

// Type codes of a property entry.
enum ObjectPropertyType : uint16_t {
  OBJ_TYPE_BYTE = 1,          // first byte of the value
  OBJ_TYPE_INT = 3,           // 32-bit integer, low half of the value
  OBJ_TYPE_INT_ALT = 4,       // 32-bit integer, low half of the value
  OBJ_TYPE_DOUBLE = 5,        // the value is a double
  OBJ_TYPE_DATA_PTR = 7,      // pointer to a variable-information entry or other data of the id
  OBJ_TYPE_PACKED = 11,       // pointer to a PackedSymmetric matrix of doubles
  OBJ_TYPE_OBJECT = 12,       // object pointer: out (handler stores it) or in (caller puts it)
  OBJ_TYPE_FLAG = 13,         // 32-bit flag, second half of the value
  OBJ_TYPE_CELL = 17,         // address that a column reads at every added row
  OBJ_TYPE_TEXT = 20,         // counted text: u16 length in bytes 2-3, pointer in `extra`
  OBJ_TYPE_HANDLES = 27,      // counted array of handles: u16 count in bytes 2-3, array in `extra`
  OBJ_TYPE_HANDLES_ALT = 28,  // counted array (inset entries): u16 count, array in `extra`
  OBJ_TYPE_STRING = 66,       // host string object (TextServices)
  OBJ_TYPE_HANDLE_OUT = 67,   // pointer to a location that the handler fills with a handle
};

// Column data types of MSG_DECLARE_COLUMN (PROP_DATA_TYPE).
enum ColumnDataType : int32_t {
  COLUMN_INT = 3,      // 32-bit integer cell
  COLUMN_INT_ALT = 4,  // 32-bit integer cell
  COLUMN_DOUBLE = 5,   // double cell
  COLUMN_CHAR = 6,     // fixed-length, blank-filled character cell
  COLUMN_STRING = 66,  // cell holding a host string object
};

// ---- message keys ---------------------------------------------------------

enum ObjectMessageKey : int32_t {
  MSG_CREATE_OBJECT = 147,
  MSG_ADD_ITEM = 164,
  MSG_END_COLUMNS = 298,
  MSG_CLOSE_DATA = 299,
  MSG_OPEN_GROUP = 300,
  MSG_SET_DYNAMIC = 316,
  MSG_ADD_ROW = 329,
  MSG_DECLARE_COLUMN = 338,
  MSG_MATRIX = 388,
  MSG_BIND_TEMPLATE = 422,
  MSG_EMIT = 428,
  MSG_SET_ATTRIBUTES = 439,
  MSG_RENDER_GRAPH = 2826,
};

// Parameter of the direct slot calls.
inline constexpr int32_t MSG_SLOT_A_NAME = 1;  // slot A: name and labels of a factoid
inline constexpr int32_t MSG_RELEASE = 4;      // slot B: close a group, release an object

// ---- property ids ----------------------------------------------------------

enum ObjectPropertyId : uint16_t {
  PROP_POSITIONAL = 0,
  PROP_DATA_TYPE = 103,
  PROP_NAME = 138,
  PROP_CLASS_DOMAIN = 143,
  PROP_OUT_OBJECT = 144,
  PROP_CLASS_NAME = 146,
  PROP_NUM_WIDTH = 270,
  PROP_CELL = 285,
  PROP_VALUE = 287,
  PROP_CHAR_LENGTH = 289,
  PROP_CLOSE_OPTION = 291,
  PROP_LABEL = 296,
  PROP_TITLE = 310,
  PROP_DYN_NAME = 311,
  PROP_TEMPLATE = 339,
  PROP_FORMAT = 340,
  PROP_MESSAGE_SET = 383,
  PROP_VAR_DESC = 2224,
};

// ---- classes as object_send reads them ------------------------------------

struct ObjectProperty;

// A message handler: (object slot, entry data, handler parameter, count,
// properties) -> negative failure status, otherwise success (0 as a rule).
typedef int (*ObjectHandler)(void* object, void* data, int32_t param, int32_t count, ObjectProperty* props);

struct ObjectHandlerRecord {
  ObjectHandler handler;  // the function; null in an unused method slot
  int32_t param;          // parameter handed to the function by object_send
};

struct ObjectMessageEntry {
  ObjectMessageEntry* next;     // next entry of the same bucket, or null
  void* data;                   // data word handed to the handler
  ObjectHandlerRecord handler;  // what handles the key
  int32_t key;                  // the message key
};

struct ObjectMethodSlot {
  ObjectHandlerRecord handler;  // the function (its parameter is not used: callers give theirs)
  void* data;                   // data word handed to the function
};

struct ObjectClass {
  const ObjectClass* parent;           // parent class; null at the root of the chain
  ObjectMessageEntry* const* buckets;  // bucket table, mask + 1 entries
  ObjectMethodSlot slot_a;             // direct method A (factoid naming)
  ObjectMethodSlot slot_b;             // direct method B (MSG_RELEASE)
  int32_t mask;                        // bucket index mask
};

// An object as the module holds it: its first word is its class.
struct ObjectSlot {
  const ObjectClass* cls;  // the object's class
};

// Result of object_send when no class in the chain handles the key.
inline constexpr int32_t OBJECT_STATUS_NO_HANDLER = static_cast<int32_t>(0x80008001u);

// ---- property builders (module side) ---------------------------------------

inline ObjectProperty prop_entry(uint16_t id, uint16_t type) {
  ObjectProperty p{};
  p.id = id;
  p.type = type;
  return p;
}
inline ObjectProperty prop_byte(uint16_t id, uint8_t v) {
  ObjectProperty p = prop_entry(id, OBJ_TYPE_BYTE);
  p.value[0] = v;
  return p;
}
inline ObjectProperty prop_int(uint16_t id, int32_t v, uint16_t type = OBJ_TYPE_INT) {
  ObjectProperty p = prop_entry(id, type);
  std::memcpy(p.value, &v, 4);
  return p;
}
inline ObjectProperty prop_double(uint16_t id, double v) {
  ObjectProperty p = prop_entry(id, OBJ_TYPE_DOUBLE);
  std::memcpy(p.value, &v, 8);
  return p;
}
inline ObjectProperty prop_pointer(uint16_t id, uint16_t type, const void* ptr) {
  ObjectProperty p = prop_entry(id, type);
  std::memcpy(p.value, &ptr, sizeof ptr);
  return p;
}
inline ObjectProperty prop_flag(uint16_t id, int32_t v) {
  ObjectProperty p = prop_entry(id, OBJ_TYPE_FLAG);
  std::memcpy(p.value + 4, &v, 4);
  return p;
}
inline ObjectProperty prop_counted(uint16_t id, uint16_t type, uint16_t n, const void* ptr) {
  ObjectProperty p = prop_entry(id, type);
  std::memcpy(p.value + 2, &n, 2);
  p.extra = const_cast<void*>(ptr);
  return p;
}
inline ObjectProperty prop_text(uint16_t id, const char* text, uint16_t n) {
  return prop_counted(id, OBJ_TYPE_TEXT, n, text);
}
inline ObjectProperty prop_string(uint16_t id, const void* host_string) {
  return prop_pointer(id, OBJ_TYPE_STRING, host_string);
}
inline ObjectProperty prop_cell(const void* cell) { return prop_pointer(PROP_CELL, OBJ_TYPE_CELL, cell); }
inline ObjectProperty prop_out_object(uint16_t id = PROP_OUT_OBJECT) {
  return prop_pointer(id, OBJ_TYPE_OBJECT, nullptr);
}
inline ObjectProperty prop_in_object(const void* object, uint16_t id = PROP_POSITIONAL) {
  return prop_pointer(id, OBJ_TYPE_OBJECT, object);
}

// ---- property readers (both sides) -----------------------------------------

inline int32_t prop_get_int(const ObjectProperty& p) {
  int32_t v;
  std::memcpy(&v, p.value, 4);
  return v;
}
inline double prop_get_double(const ObjectProperty& p) {
  double v;
  std::memcpy(&v, p.value, 8);
  return v;
}
inline void* prop_get_pointer(const ObjectProperty& p) {
  void* v;
  std::memcpy(&v, p.value, sizeof v);
  return v;
}
inline void prop_set_pointer(ObjectProperty& p, const void* v) { std::memcpy(p.value, &v, sizeof v); }
inline int32_t prop_get_flag(const ObjectProperty& p) {
  int32_t v;
  std::memcpy(&v, p.value + 4, 4);
  return v;
}
inline uint16_t prop_get_count(const ObjectProperty& p) {
  uint16_t v;
  std::memcpy(&v, p.value + 2, 2);
  return v;
}

// ---- senders (support/output) ---------------------------------------------

// Sends `key` to the object: starts at `cls` (the object's own class when
// null) and walks the parent chain; returns the handler's result, or
// OBJECT_STATUS_NO_HANDLER when no class in the chain handles the key.
int object_send(void* object, const ObjectClass* cls, int32_t key, int32_t count, ObjectProperty* props);
// Calls a fixed method slot of the object's own class with the caller's
// parameter; OBJECT_STATUS_NO_HANDLER when the slot is empty.
int object_call_slot_a(void* object, int32_t param, int32_t count, ObjectProperty* props);
int object_call_slot_b(void* object, int32_t param, int32_t count, ObjectProperty* props);
// Reports a negative output status and, unless it is the tolerated one, ends
// the step with STEP_RC_OUTPUT_FAILED.
void check_output_status(int status);
// The status that the output system tolerates (reported, step goes on).
inline constexpr bool output_status_tolerated(int status) {
  return (static_cast<uint32_t>(status) & 0x3FF800u) == 0x1F800u && (static_cast<uint32_t>(status) & 0x7FFu) == 0x35u;
}
