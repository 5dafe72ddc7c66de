// Factoids: label and value lines, shown when the factoid is closed.
#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/property_reader.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

// Collects a factoid from messages and hands it to the renderers as one finished view. Names and
// titles go straight into the Factoid, items are turned into text as they arrive, and emit_factoid
// builds the FactoidView when the factoid is closed or, failing that, released. The state shared
// by these handlers is the closed and released flags together with the manager's released flag:
// naming and adding need a factoid that is not closed under a live manager, a test made here by
// returning null otherwise.
Factoid* open_factoid(void* obj) {
  Factoid* f = object_as<Factoid>(obj, ObjectKind::Factoid);
  return (f && !f->closed && !f->manager->released) ? f : nullptr;
}

}  // namespace

int factoid_name(void* obj, void*, int32_t param, int32_t count, ObjectProperty* props) {
  Factoid* f = open_factoid(obj);
  if (f == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not an open factoid.");
  if (param != MSG_SLOT_A_NAME) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Unknown operation of slot A.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  // Properties are stored as they are read, so those ahead of a mistyped one stay set although the
  // message fails.
  for (int32_t i = 0; i < count; ++i) {
    bool ok = true;
    if (props[i].id == PROP_NAME) ok = prop_read_text(props[i], &f->name);
    else if (props[i].id == PROP_LABEL) ok = prop_read_text(props[i], &f->label);
    else if (props[i].id == 267) ok = prop_read_text(props[i], &f->title);
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A name or label of a factoid is not a text.");
  }
  return 0;
}

int factoid_add_item(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Factoid* f = open_factoid(obj);
  if (f == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "MSG_ADD_ITEM to a factoid that is not open.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  // The item is built locally and appended at the end, so a message that fails leaves the
  // factoid's items as they were.
  FactoidItem item;
  // The value is remembered and converted after the loop, because its format or width may follow
  // it in the list.
  const ObjectProperty* value = nullptr;
  std::string format;
  double width = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    bool ok = true;
    if (p.id == PROP_LABEL) ok = prop_read_text(p, &item.label);
    else if (p.id == PROP_VALUE) value = &p;
    else if (p.id == PROP_FORMAT) ok = prop_read_text(p, &format);
    else if (p.id == 272) ok = prop_read_number(p, &width);
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A property of MSG_ADD_ITEM is mistyped.");
  }
  if (value == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "MSG_ADD_ITEM carries no value.");
  double v;
  if (value->type == OBJ_TYPE_DOUBLE) {
    NumberFormat nf = parse_number_format(format.empty() ? "BEST12." : format);
    // A width counts when no format was given: 8 turns BEST12. into width 8, while 40 lies outside
    // 1 to 32 and leaves 12.
    if (format.empty() && width >= 1 && width <= 32) nf.width = static_cast<int>(width);
    item.value = format_number(prop_get_double(*value), nf);
  } else if (prop_read_number(*value, &v)) {
    // Numbers of other types than double come here and take BEST12. whatever format or width was
    // sent.
    item.value = format_number(v, parse_number_format("BEST12."));
  } else if (!prop_read_text(*value, &item.value)) {
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "The value of MSG_ADD_ITEM is neither a number nor a text.");
  }
  f->items.push_back(std::move(item));
  return 0;
}

void emit_factoid(Factoid& f) {
  // Marking it closed here, for both callers, keeps a later release from showing the factoid a
  // second time.
  f.closed = true;
  FactoidView v;
  v.name = f.name;
  const TemplateDef* t = find_template(f.path);
  // The first non-empty text wins: title, label, the template's title, then the object name.
  v.title = !f.title.empty() ? f.title : !f.label.empty() ? f.label : (t && t->title) ? t->title : f.name;
  for (const FactoidItem& it : f.items) v.items.emplace_back(it.label, it.value);
  output_render([&](Renderer& r) { r.factoid(v); });
}

int factoid_close(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  // The closed flag is left out of this lookup so that a second close reports
  // OUTPUT_STATUS_REPEATED and not a bad object.
  Factoid* f = object_as<Factoid>(obj, ObjectKind::Factoid);
  if (f == nullptr || f->manager->released) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live factoid.");
  if (f->closed) return output_fail(OUTPUT_STATUS_REPEATED, "The factoid was already closed.");
  emit_factoid(*f);
  return 0;
}

int factoid_release(void* obj, void*, int32_t param, int32_t, ObjectProperty*) {
  Factoid* f = object_as<Factoid>(obj, ObjectKind::Factoid);
  if (f == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a factoid.");
  if (param != MSG_RELEASE)
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A factoid's slot B takes only MSG_RELEASE.");
  if (f->released) return output_fail(OUTPUT_STATUS_REPEATED, "The factoid was already released.");
  // A factoid released before it was closed is still shown.
  if (!f->closed && !f->manager->released) emit_factoid(*f);
  // Release just sets a flag here; the object itself is not freed by this function.
  f->released = true;
  return 0;
}

}  // namespace halvex
