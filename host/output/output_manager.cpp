// The OutputManager: creates data objects and factoids, opens groups, binds
// templates, emits, sets attributes, shows matrices and renders graphs.
#include <cmath>
#include <cstring>

#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/property_reader.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

// Handlers that turn property lists into objects owned by a manager, and those objects into
// output. The root makes a manager; the manager makes data objects, factoids and groups. A binding
// ties a data object whose columns are ended to a template, and emitting the binding shows its
// rows. Property problems are reported through output_fail with a negative status. Release closes
// the open groups, emits the factoids still open and drops the rows; from then on live_manager
// returns null and the handlers that use it refuse the message.
Manager* live_manager(void* obj) {
  Manager* m = object_as<Manager>(obj, ObjectKind::Manager);
  return (m && !m->released) ? m : nullptr;
}

// Makes an object owned by `list` and returns a raw pointer, which stays valid as the vector grows
// because the object is on the heap. The head gets the class and a pointer back to the object, and
// is entered in the manager's live set; the caller fills in the remaining fields.
template <class T>
T* adopt(Manager* m, std::vector<std::unique_ptr<T>>& list, ObjectKind kind, const ObjectClass* cls) {
  list.push_back(std::make_unique<T>());
  T* o = list.back().get();
  o->head = {cls, kObjectMarker, kind, o};
  m->live.insert(&o->head);
  return o;
}

// The entry of type 12 that receives the new object, or null.
ObjectProperty* out_entry(int32_t count, ObjectProperty* props, uint16_t id) {
  // The first entry with both the id and the object type wins; one with the right id but another
  // type is passed over.
  for (int32_t i = 0; i < count; ++i)
    if (props[i].id == id && props[i].type == OBJ_TYPE_OBJECT) return &props[i];
  return nullptr;
}

}  // namespace

int root_create_object(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  std::string domain, cls;
  for (int32_t i = 0; i < count; ++i) {
    if (props[i].id == PROP_CLASS_DOMAIN) prop_read_text(props[i], &domain);
    if (props[i].id == PROP_CLASS_NAME) prop_read_text(props[i], &cls);
  }
  // Looked up before anything is made, so a message with no place for the handle leaves no
  // unreachable manager behind.
  ObjectProperty* out = out_entry(count, props, PROP_OUT_OBJECT);
  if (out == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "No entry receives the new object.");
  if (domain != "qtx" || cls != "manager")
    return output_fail(OUTPUT_STATUS_UNKNOWN_CLASS, "The output root makes only the class \"manager\".");
  OutputState& s = output_state();
  s.managers.push_back(std::make_unique<Manager>());
  Manager* m = s.managers.back().get();
  m->head = {manager_class(), kObjectMarker, ObjectKind::Manager, m};
  // The caller is given the address of the head, not of the Manager; later messages come in with
  // it.
  prop_set_pointer(*out, &m->head);
  return 0;
}

int manager_create_object(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = live_manager(obj);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  std::string domain, cls, name, label, path, title;
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    bool ok = true;
    switch (p.id) {
      case PROP_CLASS_DOMAIN:
        ok = prop_read_text(p, &domain);
        break;
      case PROP_CLASS_NAME:
        ok = prop_read_text(p, &cls);
        break;
      case PROP_NAME:
        ok = prop_read_text(p, &name);
        break;
      case PROP_LABEL:
        ok = prop_read_text(p, &label);
        break;
      case PROP_TEMPLATE:
        ok = prop_read_text(p, &path);
        break;
      case 267:
        ok = prop_read_text(p, &title);
        break;
      default:
        break;  // 148 and others carry nothing the output system uses
    }
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A text property of MSG_CREATE_OBJECT is not a text.");
  }
  // As in root_create_object, the receiving entry is settled before an object is made.
  ObjectProperty* out = out_entry(count, props, PROP_OUT_OBJECT);
  if (out == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "No entry receives the new object.");
  if (domain != "qtx") return output_fail(OUTPUT_STATUS_UNKNOWN_CLASS, "Unknown class domain.");
  // The template path and the title are used for factoids only; a data object gets its own from
  // MSG_BIND_TEMPLATE.
  if (cls == "data") {
    DataObject* d = adopt(m, m->data, ObjectKind::Data, data_class());
    d->manager = m;
    d->name = name;
    d->label = label;
    prop_set_pointer(*out, &d->head);
    return 0;
  }
  if (cls == "factoid") {
    Factoid* f = adopt(m, m->factoids, ObjectKind::Factoid, factoid_class());
    f->manager = m;
    f->path = path;
    f->name = name;
    f->label = label;
    f->title = title;
    prop_set_pointer(*out, &f->head);
    return 0;
  }
  return output_fail(OUTPUT_STATUS_UNKNOWN_CLASS, "The output manager makes only \"data\" and \"factoid\" objects.");
}

int manager_open_group(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = live_manager(obj);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  std::string name, label;
  for (int32_t i = 0; i < count; ++i) {
    if (props[i].id == PROP_NAME && !prop_read_text(props[i], &name))
      return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "The group name is not a text.");
    if (props[i].id == PROP_LABEL && !prop_read_text(props[i], &label))
      return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "The group label is not a text.");
  }
  ObjectProperty* out = out_entry(count, props, PROP_OUT_OBJECT);
  if (out == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "No entry receives the group.");
  Group* g = adopt(m, m->groups, ObjectKind::Group, group_class());
  g->manager = m;
  g->name = name;
  g->label = label.empty() ? name : label;
  // Counted before the group is pushed: with two groups open, the new one has depth 3.
  g->depth = static_cast<int>(m->open_groups.size()) + 1;
  m->open_groups.push_back(g);
  output_render([&](Renderer& r) { r.group_open(g->label, g->depth); });
  prop_set_pointer(*out, &g->head);
  return 0;
}

int group_release(void* obj, void*, int32_t param, int32_t, ObjectProperty*) {
  Group* g = object_as<Group>(obj, ObjectKind::Group);
  if (g == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not an output group.");
  // The slot handler is called directly, with the message in `param`, so it must check for itself
  // which message came.
  if (param != MSG_RELEASE) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A group takes only MSG_RELEASE.");
  if (!g->open) return output_fail(OUTPUT_STATUS_REPEATED, "The group was already closed.");
  // Groups opened inside this one and left open close with it.
  Manager* m = g->manager;
  // Closes from the innermost group outwards until g itself is closed. With A, B and C open in
  // that order, closing B closes C, then B, and leaves A open. A later release of C then gets
  // OUTPUT_STATUS_REPEATED, the tolerated status.
  while (!m->open_groups.empty()) {
    Group* inner = m->open_groups.back();
    m->open_groups.pop_back();
    inner->open = false;
    output_render([&](Renderer& r) { r.group_close(inner->depth); });
    if (inner == g) break;
  }
  // The next group shows its headings afresh, even where they repeat.
  output_state().shown_headings.clear();
  return 0;
}

int manager_bind_template(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = live_manager(obj);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  ObjectProperty* handle_out = nullptr;
  DataObject* d = nullptr;
  void** handle_location = nullptr;
  // Held here until all checks have passed, so an early return discards the half-filled binding
  // and the manager never sees it.
  auto b = std::make_unique<Binding>();
  for (int32_t i = 0; i < count; ++i) {
    ObjectProperty& p = props[i];
    if (p.type == OBJ_TYPE_OBJECT && (p.id == PROP_POSITIONAL || p.id == 504)) {
      void* v = prop_get_pointer(p);
      // The same ids serve two purposes: the first entry with a null pointer is the place for the
      // new handle, and one with a pointer names the data object. If several data objects are
      // named, the last one counts.
      if (v == nullptr && handle_out == nullptr) {
        handle_out = &p;
      } else {
        d = manager_object<DataObject>(m, v, ObjectKind::Data);
        if (d == nullptr)
          return output_fail(OUTPUT_STATUS_BAD_OBJECT, "MSG_BIND_TEMPLATE names no data object of this manager.");
      }
      continue;
    }
    bool ok = true;
    switch (p.id) {
      case PROP_TITLE:
        ok = prop_read_text(p, &b->title);
        break;
      case PROP_TEMPLATE:
        ok = prop_read_text(p, &b->path);
        break;
      case PROP_DYN_NAME: {
        DynamicVar dv;
        // A dynamic variable is spread over more than one entry, so the whole list and the current
        // position are passed on.
        ok = prop_take_dynamic_pair(count, props, i, &dv);
        if (ok) b->dyn.push_back(std::move(dv));
        break;
      }
      case 2640:
        b->graph_data = prop_get_flag(p) != 0 || prop_get_int(p) != 0;
        break;
      case 784:
        // The entry must carry the address of a caller's variable; it is written through at the
        // end, so null is refused here.
        if (p.type != OBJ_TYPE_HANDLE_OUT || prop_get_pointer(p) == nullptr) ok = false;
        else handle_location = static_cast<void**>(prop_get_pointer(p));
        break;
      default:
        break;
    }
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A property of MSG_BIND_TEMPLATE has the wrong type.");
  }
  if (d == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "MSG_BIND_TEMPLATE carries no data object.");
  // The row set copies the column list and keeps one vector of numbers and one of texts for each
  // column, so the columns must be final by now.
  if (!d->columns_ended) return output_fail(OUTPUT_STATUS_BAD_STATE, "A data object is bound before MSG_END_COLUMNS.");
  b->data = d;
  b->tmpl = find_template(b->path);
  // Rows added before the binding belong to it; a data object bound before
  // (and closed) starts a fresh set of rows.
  if (!d->rows || d->rows_bound) {
    d->rows = std::make_shared<RowSet>();
    d->rows->columns = d->columns;
    d->rows->numbers.resize(d->columns.size());
    d->rows->texts.resize(d->columns.size());
  }
  // Marks the current rows as taken. On a first binding, rows added earlier are kept; a second
  // binding finds this flag set and gets a new RowSet, while the first binding keeps its own
  // through the shared pointer.
  d->rows_bound = true;
  // Emitting an earlier binding may have closed the data object; a new binding opens it again.
  d->closed = false;
  b->rows = d->rows;
  Binding* raw = b.get();
  raw->head = {binding_class(), kObjectMarker, ObjectKind::Binding, raw};
  m->live.insert(&raw->head);
  m->bindings.push_back(std::move(b));
  // Handles go out only once the manager owns the binding. A caller may ask for it in the list
  // entry, through the handle location, or both.
  if (handle_out) prop_set_pointer(*handle_out, &raw->head);
  if (handle_location) *handle_location = &raw->head;
  return 0;
}

int manager_emit(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = live_manager(obj);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  Binding* b = nullptr;
  // Stops at the first object entry that is a binding of this manager; other objects in the list
  // are passed over.
  for (int32_t i = 0; i < count && b == nullptr; ++i)
    if (props[i].type == OBJ_TYPE_OBJECT)
      b = manager_object<Binding>(m, prop_get_pointer(props[i]), ObjectKind::Binding);
  if (b == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "MSG_EMIT names no template handle of this manager.");
  if (b->emitted) return output_fail(OUTPUT_STATUS_REPEATED, "The table was already emitted.");
  // Set before anything is drawn, and also for data that is not shown, so a second emit of the
  // same binding is always answered as repeated.
  b->emitted = true;
  // Closes the data object only while this binding still has its current rows. If the data was
  // bound again in the meantime, the pointers differ and it stays open for the newer binding.
  if (b->rows.get() == b->data->rows.get()) b->data->closed = true;
  // Data that only feeds graphs is kept for them and not shown.
  if (b->graph_data || (b->tmpl && b->tmpl->kind == TemplateKind::Data)) return 0;
  // A path that find_template does not know leaves tmpl null; the table is still shown.
  emit_table(*b);
  return 0;
}

int manager_set_attributes(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = live_manager(obj);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  double title_flag = 0, level = 0, clear_level = 0;
  std::string text;
  bool has_text = false;
  // Only gathers the values; they are applied after the loop because the text may stand before or
  // after the level it belongs to.
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    if (p.id == 2558) prop_read_number(p, &title_flag);
    else if (p.id == 440) prop_read_number(p, &level);
    else if (p.id == 442) prop_read_number(p, &clear_level);
    else if (p.id == 577) has_text = prop_read_text(p, &text);
  }
  OutputState& s = output_state();
  // 2558 with a text: the procedure's title; 440 = k with a text: the
  // heading line of level k shown above the next output; 442 = k clears it.
  if (title_flag != 0 && has_text) output_set_title(text.c_str());
  // The range is checked before the cast to size_t, and a NaN fails it. Level 0, the default,
  // means that no heading was sent.
  if (level >= 1 && level <= 16 && has_text) {
    size_t k = static_cast<size_t>(level);
    // Skipped levels are filled with empty texts, which output_render leaves out: level 3 on an
    // empty list gives two empty headings and the new one. With {A, B, C}, setting X at level 2
    // gives {A, X}.
    if (s.headings.size() < k) s.headings.resize(k);
    s.headings[k - 1] = text;
    s.headings.resize(k);  // deeper headings belong to the heading just replaced
    s.headings_pending = true;
  }
  if (clear_level >= 1 && clear_level <= 16) {
    size_t k = static_cast<size_t>(clear_level);
    // Clearing a level drops the deeper ones too: {A, B, C} with level 2 becomes {A}. This comes
    // after the setting above, so a message carrying both sets first and then clears.
    if (s.headings.size() >= k) s.headings.resize(k - 1);
  }
  return 0;
}

int manager_release(void* obj, void*, int32_t param, int32_t, ObjectProperty*) {
  // Uses object_as rather than live_manager, so that a second release is told apart from a wrong
  // object and gets the tolerated status.
  Manager* m = object_as<Manager>(obj, ObjectKind::Manager);
  if (m == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not an output manager.");
  if (param != MSG_RELEASE)
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "The manager's slot B takes only MSG_RELEASE.");
  if (m->released) return output_fail(OUTPUT_STATUS_REPEATED, "The output manager was already released.");
  while (!m->open_groups.empty()) group_release(&m->open_groups.back()->head, nullptr, MSG_RELEASE, 0, nullptr);
  // Runs after the groups are closed, so factoids left open appear outside them.
  for (auto& f : m->factoids)
    if (!f->closed) emit_factoid(*f);
  // The rows go now; the objects stay (as released) until the run's end, so
  // that a late message finds a released object rather than freed memory.
  for (auto& d : m->data) d->rows.reset();
  // Data objects and bindings share the row sets, so both must let go before the memory is freed.
  for (auto& b : m->bindings) b->rows.reset();
  m->released = true;
  output_state().headings.clear();
  return 0;
}

}  // namespace halvex
