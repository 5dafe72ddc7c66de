// Data objects: columns bound to the module's cells, rows copied out of the
// cells when MSG_ADD_ROW arrives, and the table that an emit shows.
#include <cstdint>
#include <cstring>

#include "host/output/host_strings.h"
#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/property_reader.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

constexpr int32_t kMaxCharLength = 32767;

DataObject* live_data(void* obj) {
  DataObject* d = object_as<DataObject>(obj, ObjectKind::Data);
  return (d && !d->manager->released) ? d : nullptr;
}

bool text_column(int32_t type) { return type == COLUMN_CHAR || type == COLUMN_STRING; }

// A fixed-length cell without its trailing blanks; NULs inside show as blanks.
std::string char_cell(const char* p, int32_t n) {
  int32_t end = n;
  // Eight bytes at a time while all are blanks or NULs (0x20 or 0x00): a
  // row of a wide cell that holds a short text is copied at every added row.
  constexpr uint64_t kBlankBits = 0x2020202020202020ull;
  for (uint64_t word; end >= 8; end -= 8) {
    std::memcpy(&word, p + end - 8, sizeof word);
    if ((word & ~kBlankBits) != 0) break;
  }
  while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\0')) --end;
  std::string s(p, static_cast<size_t>(end));
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

}  // namespace

int object_set_dynamic(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  std::vector<DynamicVar>* list = nullptr;
  if (DataObject* d = live_data(obj)) list = &d->dyn;
  else if (Factoid* f = object_as<Factoid>(obj, ObjectKind::Factoid); f && !f->closed) list = &f->dyn;
  if (list == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "MSG_SET_DYNAMIC to an object that is not open.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  for (int32_t i = 0; i < count; ++i) {
    DynamicVar dv;
    if (!prop_take_dynamic_pair(count, props, i, &dv))
      return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "MSG_SET_DYNAMIC takes pairs of a name and a value.");
    list->push_back(std::move(dv));
  }
  return 0;
}

int data_declare_column(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  DataObject* d = live_data(obj);
  if (d == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live data object.");
  if (d->columns_ended) return output_fail(OUTPUT_STATUS_BAD_STATE, "A column is declared after MSG_END_COLUMNS.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  OutputColumn c;
  bool typed = false, has_char_length = false, has_width = false;
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    bool ok = true;
    double v = 0;
    switch (p.id) {
      case PROP_DATA_TYPE:
        ok = prop_read_number(p, &v);
        c.data_type = static_cast<int32_t>(v);
        typed = true;
        break;
      case PROP_CHAR_LENGTH:
        ok = prop_read_number(p, &v) && v >= 0 && v <= kMaxCharLength;
        c.char_length = static_cast<int32_t>(v);
        has_char_length = true;
        break;
      case PROP_NUM_WIDTH:
        ok = prop_read_number(p, &v);
        c.width = static_cast<int32_t>(v);
        has_width = true;
        break;
      case PROP_CELL:
        ok = p.type == OBJ_TYPE_CELL && prop_get_pointer(p) != nullptr;
        c.cell = prop_get_pointer(p);
        break;
      case PROP_LABEL:
        ok = prop_read_text(p, &c.label);
        break;
      case PROP_NAME:
        ok = prop_read_text(p, &c.name);
        break;
      case PROP_TEMPLATE:
        ok = prop_read_text(p, &c.column_template);
        break;
      case PROP_VAR_DESC:
        c.var_info = prop_get_pointer(p);
        break;
      case PROP_DYN_NAME: {
        DynamicVar dv;
        ok = prop_take_dynamic_pair(count, props, i, &dv);
        if (ok) c.dyn.push_back(std::move(dv));
        break;
      }
      default:
        break;
    }
    if (!ok)
      return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A property of MSG_DECLARE_COLUMN is mistyped or out of range.");
  }
  // A column of a data-set variable gives no data type: its template, or a
  // character length without a numeric width, says it holds characters.
  if (!typed) {
    bool chr = c.column_template.starts_with("StrChrVar") || (has_char_length && !has_width);
    c.data_type = chr ? COLUMN_CHAR : COLUMN_DOUBLE;
  }
  switch (c.data_type) {
    case COLUMN_INT:
    case COLUMN_INT_ALT:
    case COLUMN_DOUBLE:
    case COLUMN_STRING:
      break;
    case COLUMN_CHAR:
      if (c.char_length <= 0) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A character column has no length.");
      break;
    default:
      return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Unknown column data type.");
  }
  if (c.cell == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A column has no cell.");
  // A column of a data-set variable is named by the variable.
  if (c.var_info != nullptr && c.name.empty()) {
    VariableInfoView view;
    if (output_state().variable_reader && output_state().variable_reader(c.var_info, &view)) {
      c.name = view.name;
      if (c.label.empty() && c.dyn.empty()) c.label = view.label.empty() ? view.name : view.label;
    }
  }
  d->columns.push_back(std::move(c));
  return 0;
}

int data_end_columns(void* obj, void*, int32_t, int32_t, ObjectProperty*) {
  DataObject* d = live_data(obj);
  if (d == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live data object.");
  if (d->columns_ended) return output_fail(OUTPUT_STATUS_REPEATED, "MSG_END_COLUMNS was already sent.");
  d->columns_ended = true;
  return 0;
}

int data_add_row(void* obj, void*, int32_t, int32_t, ObjectProperty*) {
  DataObject* d = live_data(obj);
  if (d == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live data object.");
  if (!d->columns_ended) return output_fail(OUTPUT_STATUS_BAD_STATE, "A row is added before MSG_END_COLUMNS.");
  if (d->closed) return output_fail(OUTPUT_STATUS_BAD_STATE, "A row is added to a closed data object.");
  if (!d->rows) {
    d->rows = std::make_shared<RowSet>();
    d->rows->columns = d->columns;
    d->rows->numbers.resize(d->columns.size());
    d->rows->texts.resize(d->columns.size());
    d->rows_bound = false;
  }
  RowSet& rs = *d->rows;
  // Every column copies its cell now: the module may reuse the cell at once.
  for (size_t c = 0; c < rs.columns.size(); ++c) {
    const OutputColumn& col = rs.columns[c];
    switch (col.data_type) {
      case COLUMN_DOUBLE: {
        double v;
        std::memcpy(&v, col.cell, 8);
        rs.numbers[c].push_back(v);
        break;
      }
      case COLUMN_INT:
      case COLUMN_INT_ALT: {
        int32_t v;
        std::memcpy(&v, col.cell, 4);
        rs.numbers[c].push_back(v);
        break;
      }
      case COLUMN_CHAR:
        rs.texts[c].push_back(char_cell(static_cast<const char*>(col.cell), col.char_length));
        break;
      case COLUMN_STRING: {
        const void* h;
        std::memcpy(&h, col.cell, sizeof h);
        const std::string* s = host_string_text(h);
        rs.texts[c].push_back(s ? *s : std::string());
        break;
      }
    }
  }
  ++rs.rows;
  return 0;
}

int data_close(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  DataObject* d = live_data(obj);
  if (d == nullptr) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live data object.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  if (d->closed) return output_fail(OUTPUT_STATUS_REPEATED, "The data object was already closed.");
  d->closed = true;
  return 0;
}

void emit_table(const Binding& b) {
  const RowSet& rs = *b.rows;
  const DataObject& d = *b.data;
  TableView t;
  t.name = d.name;
  std::string title = b.title;
  if (title.empty() && b.tmpl && b.tmpl->title) title = substitute_dynamic(b.tmpl->title, {&b.dyn, &d.dyn});
  if (title.empty()) title = d.label.empty() ? d.name : d.label;
  t.title = title;
  t.rows = rs.rows;
  for (size_t c = 0; c < rs.columns.size(); ++c) {
    const OutputColumn& col = rs.columns[c];
    const ColumnStyle* style = find_column_style(b.tmpl, col.name, col.column_template);
    if (style && style->hidden) continue;
    std::string header;
    if (style && style->header) header = substitute_dynamic(style->header, {&col.dyn, &b.dyn, &d.dyn});
    if (header.empty()) header = col.label;
    if (header.empty()) header = col.name;
    t.headers.push_back(header);
    bool text = text_column(col.data_type);
    t.numeric.push_back(!text);
    if (text) {
      t.cells.push_back(rs.texts[c]);
      continue;
    }
    NumberFormat f = parse_number_format(
        style && style->format ? style->format : (col.data_type == COLUMN_DOUBLE ? "BEST9." : "BEST12."));
    std::vector<std::string> cells;
    cells.reserve(rs.rows);
    for (double v : rs.numbers[c]) cells.push_back(format_number(v, f));
    t.cells.push_back(std::move(cells));
  }
  output_render([&](Renderer& r) { r.table(t); });
}

}  // namespace halvex
