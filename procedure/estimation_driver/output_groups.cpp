// Output groups and heading attributes of the estimation driver.
#include "procedure/estimation_driver/output_groups.h"

#include <cstring>

#include "hostif/output_objects.h"
#include "procedure/proc_state.h"
#include "support/host/host_access_output.h"

namespace {
// Group properties (their meaning is the output system's).
constexpr uint16_t kPropGroupId = 437;
constexpr uint16_t kPropGroupNumbered = 286;
constexpr uint16_t kPropGroupIdText = 288;
// Attribute properties: heading level, identification, heading kind, heading text, clear level.
constexpr uint16_t kAttrLevel = 440;
constexpr uint16_t kAttrIdentification = 148;
constexpr uint16_t kAttrKind = 273;
constexpr uint16_t kAttrText = 577;
constexpr uint16_t kAttrClearLevel = 442;
}  // namespace

// Sends one open message whose last property is an output entry, then reads the new group from
// that entry. Returns null without an output manager; close_output_group accepts that null, so
// callers need not test it.
void* open_output_group(const OutputObjects* state, const char* name_format, int32_t number, HostString* label,
                        double id, bool numbered, const char* id_text) {
  if (state->output_manager == nullptr) return nullptr;
  // The number is used only when the name holds "%i": "Group%i" with 3 gives "Group3", while a
  // plain name is taken as it is.
  HostString* name = std::strstr(name_format, "%i")
                         ? host_text_format(name_format, number)
                         : host_text(name_format, static_cast<int32_t>(std::strlen(name_format)));
  // Name, label, id, numbered flag, the optional id text, and last the entry
  // that receives the group.
  ObjectProperty props[6] = {
      prop_string(PROP_NAME, name),
      prop_string(PROP_LABEL, label),
      prop_double(kPropGroupId, id),
      prop_flag(kPropGroupNumbered, numbered ? 1 : 0),
  };
  int32_t count = 4;
  if (id_text != nullptr)
    props[count++] = prop_string(kPropGroupIdText, host_text(id_text, static_cast<int32_t>(std::strlen(id_text))));
  // The output entry's position depends on the id text: index 5 with it, filling all six
  // properties, or index 4 without it. The index is kept so the result can be read back after the
  // send.
  const int32_t out = count++;
  props[out] = prop_out_object(PROP_OUT_OBJECT);
  object_send(state->output_manager, nullptr, MSG_OPEN_GROUP, count, props);
  return prop_get_pointer(props[out]);
}

void close_output_group(void* group) {
  if (group != nullptr) object_call_slot_b(group, MSG_RELEASE, 0, nullptr);
}

// Sets the heading text of one level. Does nothing without an output manager.
void set_heading_attributes(const OutputObjects* state, int32_t level, HostString* text) {
  if (state->output_manager == nullptr) return;
  ObjectProperty props[4] = {prop_int(kAttrLevel, level), prop_int(kAttrIdentification, -1), prop_byte(kAttrKind, 'c'),
                             prop_string(kAttrText, text)};
  object_send(state->output_manager, nullptr, MSG_SET_ATTRIBUTES, 4, props);
}

// Uses the same message as set_heading_attributes, but with the clear-level property alone, so the
// level number is all it needs.
void clear_heading_attribute(const OutputObjects* state, int32_t level) {
  if (state->output_manager == nullptr) return;
  ObjectProperty prop = prop_int(kAttrClearLevel, level);
  object_send(state->output_manager, nullptr, MSG_SET_ATTRIBUTES, 1, &prop);
}
