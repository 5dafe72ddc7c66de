// Report tables: named, labelled tables of typed columns. A row is built by
// setting each column's value, then closed with row_done; unset numeric cells
// hold the ordinary missing value, unset text cells are empty.
//
// Storage is row-major: every numeric column has a slot in the table's
// pending row, so set_value is one store, and row_done copies the whole
// pending row into the current chunk of rows. The estimator records a row of
// thousands of probabilities per iteration; per-column vectors made every
// row_done touch thousands of separate allocations. Rows live in chunks of a
// fixed number of rows, so a table never copies rows it already holds.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hostif/ext/vqreport.h"
#include "hostif/missing_value.h"

namespace {

double missing_value() { return ordinary_missing(); }

constexpr int64_t kChunkRows = 64;  // rows per storage chunk

struct TableImpl;

struct ColumnImpl {
  std::string name;
  int32_t kind = REPORT_DOUBLE;
  int32_t width = 8;
  TableImpl* table = nullptr;
  size_t slot = 0;     // index among the table's numeric or text cells
  size_t index = 0;    // position among the table's columns
  size_t doubles = 0;  // double columns among columns 0..index
};

struct TableImpl {
  std::string name;
  std::string label;
  std::vector<std::unique_ptr<ColumnImpl>> columns;
  int64_t rows = 0;
  size_t numeric = 0;           // numeric cells per row
  size_t text = 0;              // text cells per row
  std::vector<double> pending;  // the current row's numeric cells
  std::vector<std::string> pending_text;
  std::vector<std::unique_ptr<double[]>> number_chunks;  // kChunkRows rows of `numeric` cells each
  std::vector<std::string> texts;                        // text cells, row-major

  const double* number_row(int64_t row) const {
    return number_chunks[static_cast<size_t>(row / kChunkRows)].get() + static_cast<size_t>(row % kChunkRows) * numeric;
  }
};

struct FactoryImpl {
  std::vector<std::unique_ptr<TableImpl>> tables;
};

FactoryImpl* fimpl(ReportFactory* f) { return reinterpret_cast<FactoryImpl*>(f); }
TableImpl* timpl(ReportTable* t) { return reinterpret_cast<TableImpl*>(t); }
const TableImpl* timpl(const ReportTable* t) { return reinterpret_cast<const TableImpl*>(t); }
ColumnImpl* cimpl(ReportColumn* c) { return reinterpret_cast<ColumnImpl*>(c); }

ReportFactory* create_factory(VqReport*, const ReportFactoryOptions*) {
  return reinterpret_cast<ReportFactory*>(new (std::nothrow) FactoryImpl);
}
void release_factory(ReportFactory* f) { delete fimpl(f); }
void reset_factory(ReportFactory* f) {
  if (f != nullptr) fimpl(f)->tables.clear();
}

ReportTable* create_table(ReportFactory* f, const ReportTableRequest* req) {
  if (f == nullptr || req == nullptr || req->name == nullptr) return nullptr;
  try {
    auto t = std::make_unique<TableImpl>();
    t->name = req->name;
    t->label = req->label ? req->label : "";
    TableImpl* raw = t.get();
    fimpl(f)->tables.push_back(std::move(t));
    return reinterpret_cast<ReportTable*>(raw);
  } catch (...) {
    return nullptr;
  }
}

void drop_table(ReportFactory* f, ReportTable** holder) {
  if (f == nullptr || holder == nullptr || *holder == nullptr) return;
  auto& v = fimpl(f)->tables;
  TableImpl* t = timpl(*holder);
  v.erase(std::remove_if(v.begin(), v.end(), [t](const auto& p) { return p.get() == t; }), v.end());
  *holder = nullptr;
}

ReportColumn* add_column(ReportTable* table, const ReportColumnRequest* req) {
  if (table == nullptr || req == nullptr || req->name == nullptr) return nullptr;
  if (req->kind != REPORT_INTEGER && req->kind != REPORT_DOUBLE && req->kind != REPORT_TEXT) return nullptr;
  TableImpl* t = timpl(table);
  if (t->rows != 0) return nullptr;  // columns are fixed once rows exist
  try {
    auto c = std::make_unique<ColumnImpl>();
    c->name = req->name;
    c->kind = req->kind;
    c->width = req->width;
    c->table = t;
    c->index = t->columns.size();
    c->doubles = (t->columns.empty() ? 0 : t->columns.back()->doubles) + (c->kind == REPORT_DOUBLE ? 1 : 0);
    if (c->kind == REPORT_TEXT) {
      t->pending_text.emplace_back();
      c->slot = t->text++;
    } else {
      t->pending.push_back(missing_value());
      c->slot = t->numeric++;
    }
    ColumnImpl* raw = c.get();
    t->columns.push_back(std::move(c));
    return reinterpret_cast<ReportColumn*>(raw);
  } catch (...) {
    return nullptr;
  }
}

int set_value(ReportColumn* column, const void* value, int32_t count) {
  ColumnImpl* c = cimpl(column);
  if (c == nullptr || value == nullptr || count != 1 || c->kind == REPORT_TEXT) return 1;
  double d;
  if (c->kind == REPORT_INTEGER) {
    int64_t v;
    std::memcpy(&v, value, sizeof v);
    d = static_cast<double>(v);
  } else {
    std::memcpy(&d, value, sizeof d);
  }
  c->table->pending[c->slot] = d;
  return 0;
}

// A run of double columns added one after another has consecutive slots in
// the pending row: the values are one copy. The run is checked in O(1) by the
// running count of double columns.
int set_doubles(ReportColumn* first, const double* values, int32_t count) {
  ColumnImpl* c = cimpl(first);
  if (c == nullptr || values == nullptr || count < 1 || c->kind != REPORT_DOUBLE) return 1;
  TableImpl* t = c->table;
  const size_t last = c->index + static_cast<size_t>(count) - 1;
  if (last >= t->columns.size() || t->columns[last]->doubles - c->doubles != last - c->index) return 1;
  std::memcpy(t->pending.data() + c->slot, values, sizeof(double) * static_cast<size_t>(count));
  return 0;
}

int set_text(ReportColumn* column, const char* text, int32_t length) {
  ColumnImpl* c = cimpl(column);
  if (c == nullptr || c->kind != REPORT_TEXT || length < 0 || (text == nullptr && length > 0)) return 1;
  try {
    c->table->pending_text[c->slot].assign(text ? text : "", static_cast<size_t>(length));
  } catch (...) {
    return 1;
  }
  return 0;
}

// Appends the pending row and clears it for the next one. Nothing is
// changed when memory runs out (the row is refused, 1).
int row_done(ReportTable* table) {
  if (table == nullptr) return 1;
  TableImpl* t = timpl(table);
  const size_t at = static_cast<size_t>(t->rows % kChunkRows);
  try {
    if (t->numeric > 0 && at == 0)
      t->number_chunks.emplace_back(new double[static_cast<size_t>(kChunkRows) * t->numeric]);
    const size_t need = t->texts.size() + t->text;
    if (need > t->texts.capacity()) t->texts.reserve(std::max(need, 2 * t->texts.capacity()));
  } catch (...) {
    return 1;
  }
  if (t->numeric > 0) {
    double* dst = t->number_chunks.back().get() + at * t->numeric;
    std::memcpy(dst, t->pending.data(), sizeof(double) * t->numeric);
    std::fill(t->pending.begin(), t->pending.end(), missing_value());
  }
  for (std::string& s : t->pending_text) {
    t->texts.push_back(std::move(s));  // capacity reserved above: no throw
    s.clear();
  }
  ++t->rows;
  return 0;
}

const char* table_name(const ReportTable* t) { return t ? timpl(t)->name.c_str() : nullptr; }
const char* table_label(const ReportTable* t) { return t ? timpl(t)->label.c_str() : nullptr; }
int64_t row_count(const ReportTable* t) { return t ? timpl(t)->rows : 0; }
int32_t column_count(const ReportTable* t) { return t ? static_cast<int32_t>(timpl(t)->columns.size()) : 0; }

const ColumnImpl* column_at(const ReportTable* t, int32_t i) {
  if (t == nullptr || i < 0 || i >= column_count(t)) return nullptr;
  return timpl(t)->columns[static_cast<size_t>(i)].get();
}

int column_info(const ReportTable* t, int32_t i, ReportColumnInfo* out) {
  const ColumnImpl* c = column_at(t, i);
  if (c == nullptr || out == nullptr) return 1;
  out->name = c->name.c_str();
  out->kind = c->kind;
  out->width = c->width;
  return 0;
}

int cell_value(const ReportTable* t, int64_t row, int32_t i, double* out) {
  const ColumnImpl* c = column_at(t, i);
  if (c == nullptr || out == nullptr || c->kind == REPORT_TEXT || row < 0 || row >= timpl(t)->rows) return 1;
  *out = timpl(t)->number_row(row)[c->slot];
  return 0;
}

int cell_text(const ReportTable* t, int64_t row, int32_t i, const char** text, int32_t* length) {
  const ColumnImpl* c = column_at(t, i);
  if (c == nullptr || text == nullptr || length == nullptr || c->kind != REPORT_TEXT || row < 0 ||
      row >= timpl(t)->rows)
    return 1;
  const TableImpl* ti = timpl(t);
  const std::string& s = ti->texts[static_cast<size_t>(row) * ti->text + c->slot];
  *text = s.data();
  *length = static_cast<int32_t>(s.size());
  return 0;
}

void release_handle(ExtensionHandle* self) { delete reinterpret_cast<VqReport*>(self); }

}  // namespace

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqreport(ExtensionKernel*) {
  auto* h = new (std::nothrow) VqReport{};
  if (h == nullptr) return nullptr;
  h->base.release = release_handle;
  h->size = sizeof(VqReport);
  h->create_factory = create_factory;
  h->release_factory = release_factory;
  h->reset_factory = reset_factory;
  h->create_table = create_table;
  h->drop_table = drop_table;
  h->add_column = add_column;
  h->set_value = set_value;
  h->set_text = set_text;
  h->row_done = row_done;
  h->table_name = table_name;
  h->table_label = table_label;
  h->row_count = row_count;
  h->column_count = column_count;
  h->column_info = column_info;
  h->cell_value = cell_value;
  h->cell_text = cell_text;
  h->set_doubles = set_doubles;
  return &h->base;
}

// The framework releases the extension through this export.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_handle(self); }
