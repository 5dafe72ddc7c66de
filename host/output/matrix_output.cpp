// MSG_MATRIX: a packed symmetric matrix shown as a labelled square.
#include <cstring>

#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/property_reader.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

// Turns the property list of a matrix message into a MatrixView and hands it to output_render,
// which draws it in the listing and, where one is being built, in the HTML report. manager_matrix
// gathers the properties in whatever order they come and checks them afterwards, then picks the
// title and the labels and expands the packed triangle into a full square of formatted texts.
// Drawing is the last step, so a message that fails a check leaves no partial matrix in the
// output.
constexpr double kMaxDimension = 2000;

// Labels of a level-label array: 16-byte entries, u16 length at bytes 2-3,
// text pointer at bytes 8-15.
bool read_labels(const void* array, size_t n, std::vector<std::string>* out) {
  const unsigned char* base = static_cast<const unsigned char*>(array);
  for (size_t i = 0; i < n; ++i) {
    uint16_t len;
    const char* text;
    // memcpy reads the fields without assuming that the array is aligned. Entry i starts at byte
    // 16 * i, so the length of entry 2 is at bytes 34-35.
    std::memcpy(&len, base + 16 * i + 2, 2);
    std::memcpy(&text, base + 16 * i + 8, sizeof text);
    if (len > 0 && text == nullptr) return false;
    out->emplace_back(text ? std::string(text, len) : std::string());
  }
  return true;
}

}  // namespace

int manager_matrix(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = object_as<Manager>(obj, ObjectKind::Manager);
  if (m == nullptr || m->released) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  std::string path, name, label, corner;
  const double* packed = nullptr;
  const void* row_labels = nullptr;
  const void* col_labels = nullptr;
  double rows = 0, cols = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    bool ok = true;
    switch (p.id) {
      case PROP_TEMPLATE:
        ok = prop_read_text(p, &path);
        break;
      case PROP_NAME:
        ok = prop_read_text(p, &name);
        break;
      case PROP_LABEL:
        ok = prop_read_text(p, &label);
        break;
      case 394:
        ok = prop_read_text(p, &corner);
        break;
      case 389:
        // A mistyped entry still sets the pointer, but the test of ok after the switch returns
        // before it is read.
        ok = p.type == OBJ_TYPE_PACKED;
        packed = static_cast<const double*>(prop_get_pointer(p));
        break;
      case 390:
        ok = prop_read_number(p, &rows);
        break;
      case 391:
        ok = prop_read_number(p, &cols);
        break;
      case 408:
        row_labels = prop_get_pointer(p);
        break;
      case 398:
        col_labels = prop_get_pointer(p);
        break;
      default:
        break;
    }
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A property of MSG_MATRIX is mistyped.");
  }
  if (packed == nullptr) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "MSG_MATRIX carries no matrix.");
  // The range is tested in negated form so that a NaN fails too. The limit keeps the square at
  // 4,000,000 cells or fewer.
  if (!(rows >= 1 && rows <= kMaxDimension) || rows != cols)
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A packed symmetric matrix must be square, 1 to 2000 rows.");
  size_t n = static_cast<size_t>(rows);
  MatrixView v;
  v.name = name;
  const TemplateDef* t = find_template(path);
  v.title = !label.empty() ? label : (t && t->title) ? t->title : name;
  v.corner = corner;
  if (row_labels && !read_labels(row_labels, n, &v.row_labels))
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A matrix label has a length but no text.");
  if (col_labels && !read_labels(col_labels, n, &v.col_labels))
    return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A matrix label has a length but no text.");
  // read_labels adds exactly n labels, so this numbers the rows "1", "2", ... only when no array
  // was given.
  for (size_t i = v.row_labels.size(); i < n; ++i) v.row_labels.push_back(std::to_string(i + 1));
  for (size_t i = v.col_labels.size(); i < n; ++i) v.col_labels.push_back(std::to_string(i + 1));
  NumberFormat f = parse_number_format("BEST10.");
  v.cells.assign(n, std::vector<std::string>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      // The lower triangle is stored row by row, and row hi starts at hi * (hi + 1) / 2. Cells
      // (1,2) and (2,1) both give hi = 2, lo = 1 and so read element 4.
      size_t hi = i > j ? i : j, lo = i > j ? j : i;
      v.cells[i][j] = format_number(packed[hi * (hi + 1) / 2 + lo], f);
    }
  output_render([&](Renderer& r) { r.matrix(v); });
  return 0;
}

}  // namespace halvex
