// MSG_RENDER_GRAPH: graphs drawn from the rows of their bound data. Until a
// template has its own drawing, the generic graph plots every numeric column
// against the first one ("Time" when there is such a column), one panel per
// bound data set.
#include <algorithm>
#include <cmath>

#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/property_reader.h"
#include "host/output/hazard_graph.h"
#include "host/output/survival_graph.h"
#include "host/output/svg_writer.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

// Reads a render message into a GraphRequest and turns it into a GraphView with an SVG drawing and
// a summary line. manager_render_graph offers the request to the survival drawing, then to the
// hazard drawing, and falls back to a grid of generic panels when neither takes the template path.
// In that grid draw_panel handles one binding at a time while adding to a shared point count, and
// the inset goes into the first panel. The panels are borrowed pointers to bindings, which have to
// outlive the request.
struct GraphRequest {
  std::string name, title, label, path;
  std::vector<const Binding*> panels;
  std::vector<DynamicVar> dyn;
  std::vector<DynamicVar> inset;
};

// Returns the first entry of that name as a pointer into the list, so the list must not change
// while the pointer is in use.
const DynamicVar* find_dyn(const std::vector<DynamicVar>& list, std::string_view name) {
  for (const DynamicVar& d : list)
    if (d.name == name) return &d;
  return nullptr;
}

// A cell value as a coordinate: missing values are not drawn.
double coordinate(double v) { return missing_letter(v) ? NAN : v; }

std::string column_header(const OutputColumn& c) {
  if (!c.label.empty()) return c.label;
  if (!c.name.empty()) return c.name;
  for (const DynamicVar& d : c.dyn)
    if (d.name == "StrVarLab") return d.text;
  return "Value";
}

// Each way through sets the ranges before drawing axes or contents, and a panel with nothing to
// plot gets a 0 to 1 frame with a note. The count in points is added to, not reset, since the
// caller sums it over the panels.
void draw_panel(PlotFrame& frame, const Binding* b, const GraphRequest& g, size_t* points) {
  if (b == nullptr || !b->rows || b->rows->rows == 0) {
    frame.set_ranges(0, 1, 0, 1);
    frame.axes("", "");
    frame.note("No data to draw");
    return;
  }
  const RowSet& rs = *b->rows;
  std::vector<size_t> numeric;
  for (size_t c = 0; c < rs.columns.size(); ++c)
    if (rs.columns[c].data_type != COLUMN_CHAR && rs.columns[c].data_type != COLUMN_STRING) numeric.push_back(c);
  // Two numeric columns are the minimum, one for x and one for y.
  if (numeric.size() < 2) {
    frame.set_ranges(0, 1, 0, 1);
    frame.axes("", "");
    frame.note("No numeric data to draw");
    return;
  }
  // The first numeric column is x unless one is named exactly "Time"; the column chosen is then
  // skipped among the y columns.
  size_t xcol = numeric[0];
  for (size_t c : numeric)
    if (rs.columns[c].name == "Time") xcol = c;
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY;
  std::vector<size_t> ycols;
  for (size_t c : numeric) {
    if (c == xcol) continue;
    // A row widens the ranges when both its coordinates are finite. With x = 1, missing, 3 and y =
    // 5, 9, missing, just (1, 5) counts. A column without such a row is left out of the curves and
    // the legend.
    bool any = false;
    for (size_t r = 0; r < rs.rows; ++r) {
      double x = coordinate(rs.numbers[xcol][r]), y = coordinate(rs.numbers[c][r]);
      if (std::isfinite(x) && std::isfinite(y)) {
        any = true;
        xlo = std::min(xlo, x);
        xhi = std::max(xhi, x);
        ylo = std::min(ylo, y);
        yhi = std::max(yhi, y);
      }
    }
    if (any) ycols.push_back(c);
  }
  if (ycols.empty()) {
    frame.set_ranges(0, 1, 0, 1);
    frame.axes("", "");
    frame.note("No data to draw");
    return;
  }
  frame.set_ranges(xlo, xhi, ylo, yhi);
  // These names come from the request and so apply to all panels alike. Without yName, a lone
  // curve lends its header to the y axis, while several curves leave the axis untitled and are
  // named in the legend.
  const DynamicVar* xname = find_dyn(g.dyn, "xName");
  const DynamicVar* yname = find_dyn(g.dyn, "yName");
  frame.axes(xname ? xname->text : column_header(rs.columns[xcol]),
             yname ? yname->text : (ycols.size() == 1 ? column_header(rs.columns[ycols[0]]) : std::string()));
  std::vector<std::pair<std::string, std::string>> legend;
  for (size_t k = 0; k < ycols.size(); ++k) {
    // Rows with a missing cell stay in the list as NaN coordinates, so the count grows by rows
    // times curves: 50 rows and 2 curves add 100.
    std::vector<Point> pts;
    pts.reserve(rs.rows);
    for (size_t r = 0; r < rs.rows; ++r)
      pts.push_back({coordinate(rs.numbers[xcol][r]), coordinate(rs.numbers[ycols[k]][r])});
    *points += pts.size();
    frame.line(pts, series_colour(k));
    // Markers are left off above 200 rows; the line is drawn either way.
    if (pts.size() <= 200) frame.markers(pts, series_colour(k));
    legend.emplace_back(std::string(series_colour(k)), column_header(rs.columns[ycols[k]]));
  }
  if (legend.size() > 1) frame.legend(legend);
}

// Inset lines from "_LABELk"/"_VALUEk" pairs, or "name = value" otherwise.
void draw_inset(PlotFrame& frame, const std::vector<DynamicVar>& inset) {
  std::string header;
  std::vector<std::string> lines;
  for (const DynamicVar& d : inset) {
    // The header test has to come before the last branch, which drops the remaining names that
    // start with "_I".
    if (d.name.starts_with("_I") && d.name.ends_with("_HEADER")) header = d.text;
    else if (d.name.starts_with("_LABEL")) lines.push_back(d.text);
    else if (d.name.starts_with("_VALUE")) {
      // Dropping the 6 characters of "_VALUE" leaves the number, so "_VALUE2" looks for "_LABEL2".
      // The value joins its label when that label is the latest line: "N" and "42" become "N: 42".
      // Otherwise it gets a line of its own.
      std::string key = "_LABEL" + d.name.substr(6);
      const DynamicVar* l = find_dyn(inset, key);
      if (l && !lines.empty() && lines.back() == l->text) lines.back() += ": " + d.text;
      else lines.push_back(d.text);
    } else if (!d.name.starts_with("_I")) {
      lines.push_back(d.name + " = " + d.text);
    }
  }
  frame.inset(header, lines);
}

// Handles of a counted array property (27): each must be a binding of the manager.
bool read_handles(Manager* m, const ObjectProperty& p, std::vector<const Binding*>* out) {
  // A count of zero is accepted and adds no panel, whereas a positive count without an array is
  // refused.
  uint16_t n = prop_get_count(p);
  if (n > 0 && p.extra == nullptr) return false;
  void* const* arr = static_cast<void* const*>(p.extra);
  for (uint16_t i = 0; i < n; ++i) {
    const Binding* b = manager_object<Binding>(m, arr[i], ObjectKind::Binding);
    out->push_back(b);  // a panel without bound data is drawn empty
  }
  return true;
}

}  // namespace

int manager_render_graph(void* obj, void*, int32_t, int32_t count, ObjectProperty* props) {
  Manager* m = object_as<Manager>(obj, ObjectKind::Manager);
  if (m == nullptr || m->released) return output_fail(OUTPUT_STATUS_BAD_OBJECT, "Not a live output manager.");
  if (!props_valid(count, props)) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "Bad property list.");
  // The whole list is read before anything is drawn, so one mistyped property ends the message
  // with no graph shown.
  GraphRequest g;
  for (int32_t i = 0; i < count; ++i) {
    const ObjectProperty& p = props[i];
    bool ok = true;
    switch (p.id) {
      case PROP_NAME:
        ok = prop_read_text(p, &g.name);
        break;
      case PROP_TITLE:
        ok = prop_read_text(p, &g.title);
        break;
      case PROP_LABEL:
        ok = prop_read_text(p, &g.label);
        break;
      case PROP_TEMPLATE:
        ok = prop_read_text(p, &g.path);
        break;
      case 2829:
      case 2978:
        // Both property ids append to the same list, so panels follow the order of the properties.
        ok = (p.type == OBJ_TYPE_HANDLES || p.type == OBJ_TYPE_HANDLES_ALT) && read_handles(m, p, &g.panels);
        break;
      case 174: {
        // The inset list: counted (name, value) property pairs.
        uint16_t n = prop_get_count(p);
        const ObjectProperty* list = static_cast<const ObjectProperty*>(p.extra);
        if (n > 0 && list == nullptr) {
          ok = false;
          break;
        }
        for (int32_t k = 0; k < n && ok; ++k) {
          DynamicVar dv;
          ok = prop_take_dynamic_pair(n, list, k, &dv);
          if (ok) g.inset.push_back(std::move(dv));
        }
        break;
      }
      case PROP_DYN_NAME: {
        DynamicVar dv;
        ok = prop_take_dynamic_pair(count, props, i, &dv);
        if (ok) g.dyn.push_back(std::move(dv));
        break;
      }
      // Ids not listed above are ignored and do not fail the message.
      default:
        break;
    }
    if (!ok) return output_fail(OUTPUT_STATUS_BAD_PROPERTY, "A property of MSG_RENDER_GRAPH is mistyped.");
  }
  const TemplateDef* t = find_template(g.path);
  GraphView v;
  v.name = g.name;
  // Here the template's title comes before the label, the reverse of the order used for factoids.
  v.title = !g.title.empty() ? g.title : (t && t->title) ? t->title : !g.label.empty() ? g.label : g.name;
  // Templates with a drawing of their own. The survival graph's drawing is
  // made only where it is shown (the report, the SVG folder): the listing
  // shows its summary line alone.
  const OutputState& s = output_state();
  const bool drawing = !s.html_path.empty() || !s.svg_dir.empty();
  // A true result means the path was recognised and the view is filled, so it is sent on and the
  // generic drawing is skipped.
  if (draw_survival_graph(g.path, g.panels, g.dyn, &v, drawing)) {
    output_graph(v);
    return 0;
  }
  // No drawing flag is passed here, so the hazard SVG is made even when neither a report nor an
  // SVG folder is set.
  if (draw_hazard_graph(g.path, g.panels, g.dyn, g.inset, &v)) {
    output_graph(v);
    return 0;
  }
  // At least one panel is laid out, so a request without handles still yields a frame with its
  // note.
  int panels = std::max<int>(1, static_cast<int>(g.panels.size()));
  // Without a usable nColumns the grid is near square: 5 panels give ceil(2.24) = 3 columns and (5
  // + 3 - 1) / 3 = 2 rows.
  const DynamicVar* ncol = find_dyn(g.dyn, "nColumns");
  int columns = ncol && ncol->numeric && ncol->number >= 1 ? static_cast<int>(ncol->number)
                                                           : static_cast<int>(std::ceil(std::sqrt(panels)));
  // No more columns than panels: nColumns 10 with 4 panels becomes 4.
  columns = std::clamp(columns, 1, panels);
  int rows = (panels + columns - 1) / columns;
  // The 28 pixels on top hold the title and are passed to grid as well. Three columns and two rows
  // make 1260 by 828, with the title centred at 210 * 3 = 630.
  SvgDocument doc(columns == 1 ? 640 : 420.0 * columns, 28 + 400.0 * rows);
  doc.text(columns == 1 ? 320 : 210.0 * columns, 18, v.title, 14, "middle", true);
  std::vector<PlotFrame> frames = doc.grid(panels, columns, 28);
  size_t points = 0;
  for (int p = 0; p < panels; ++p) {
    // The index test covers the one panel laid out for an empty handle list.
    draw_panel(frames[p], p < static_cast<int>(g.panels.size()) ? g.panels[p] : nullptr, g, &points);
    if (p == 0) draw_inset(frames[p], g.inset);
  }
  v.svg = doc.finish();
  v.summary = "Graph " + (g.name.empty() ? std::string("(unnamed)") : g.name) + ": " + std::to_string(panels) +
              (panels == 1 ? " panel, " : " panels, ") + std::to_string(points) + " points.";
  output_graph(v);
  return 0;
}

}  // namespace halvex
