// Numbered messages to output objects: the class-chain dispatch and the two
// direct method slots.
#include "hostif/output_objects.h"

int object_send(void* object, const ObjectClass* cls, int32_t key, int32_t count, ObjectProperty* props) {
  if (object == nullptr) return OBJECT_STATUS_NO_HANDLER;
  // Start with the given class, or the object's own class.
  if (cls == nullptr) cls = static_cast<ObjectSlot*>(object)->cls;
  for (; cls != nullptr; cls = cls->parent) {
    if (cls->buckets == nullptr) continue;
    // Bucket by key AND mask; walk it for an equal key.
    for (const ObjectMessageEntry* e = cls->buckets[key & cls->mask]; e != nullptr; e = e->next) {
      if (e->key == key) {
        if (e->handler.handler == nullptr) return OBJECT_STATUS_NO_HANDLER;
        return e->handler.handler(object, e->data, e->handler.param, count, props);
      }
    }
  }
  return OBJECT_STATUS_NO_HANDLER;
}

namespace {
int call_slot(void* object, const ObjectMethodSlot ObjectClass::*slot, int32_t param, int32_t count,
              ObjectProperty* props) {
  if (object == nullptr) return OBJECT_STATUS_NO_HANDLER;
  const ObjectClass* cls = static_cast<ObjectSlot*>(object)->cls;
  if (cls == nullptr) return OBJECT_STATUS_NO_HANDLER;
  const ObjectMethodSlot& s = cls->*slot;
  if (s.handler.handler == nullptr) return OBJECT_STATUS_NO_HANDLER;
  // The caller's parameter, not the slot's, selects the operation.
  return s.handler.handler(object, s.data, param, count, props);
}
}  // namespace

int object_call_slot_a(void* object, int32_t param, int32_t count, ObjectProperty* props) {
  return call_slot(object, &ObjectClass::slot_a, param, count, props);
}

int object_call_slot_b(void* object, int32_t param, int32_t count, ObjectProperty* props) {
  return call_slot(object, &ObjectClass::slot_b, param, count, props);
}
