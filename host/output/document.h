// What the renderers show: finished tables, factoids, matrices and graphs,
// already formatted as text, and the headings around them.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace halvex {

struct TableView {
  std::string name;                             // object name (HTML anchor)
  std::string title;                            // title above the table, may be empty
  std::vector<std::string> headers;             // one per shown column
  std::vector<bool> numeric;                    // right-aligned columns
  std::vector<std::vector<std::string>> cells;  // [column][row]
  size_t rows = 0;                              // number of rows
};

struct FactoidView {
  std::string name;                                        // object name
  std::string title;                                       // title above the lines
  std::vector<std::pair<std::string, std::string>> items;  // label (may be empty) and value
};

struct MatrixView {
  std::string name;                             // object name
  std::string title;                            // title above the square
  std::string corner;                           // text of the top-left cell (variable label)
  std::vector<std::string> row_labels;          // one per row
  std::vector<std::string> col_labels;          // one per column
  std::vector<std::vector<std::string>> cells;  // [row][column]
};

struct GraphView {
  std::string name;      // object name
  std::string title;     // title above the graph
  std::string summary;   // one line for the listing
  std::string svg;       // the drawing (inline SVG document)
  std::string drawn_in;  // where the drawing went ("the HTML report", a file), "" nowhere
};

// A destination of the output: the listing or the HTML report.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void title(const std::string& text) = 0;    // procedure title
  virtual void by_line(const std::string& text) = 0;  // BY-group line
  virtual void heading(const std::string& text) = 0;  // heading line set by attributes
  virtual void group_open(const std::string& label, int depth) = 0;
  virtual void group_close(int depth) = 0;
  virtual void table(const TableView& t) = 0;
  virtual void factoid(const FactoidView& f) = 0;
  virtual void matrix(const MatrixView& m) = 0;
  virtual void graph(const GraphView& g) = 0;
  // A procedure step of the program: its section begins (label such as
  // "Step 2: PROC CENSURV, p.hx line 12") and ends with the ERROR lines it
  // logged (none for a clean step).
  virtual void step_open(const std::string& label) { (void)label; }
  virtual void step_close(const std::vector<std::string>& errors) { (void)errors; }
};

}  // namespace halvex
