// Read-only view of what the procedure sent to the output system during the
// run: the emitted tables with their columns and cell values, the factoids
// and the groups. For tests and diagnostics; changes nothing.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace halvex {

struct InspectedColumn {
  std::string name;                // column name (a variable's name for value columns)
  std::string label;               // column label, or empty
  int data_type = 0;               // ColumnDataType
  std::vector<double> numbers;     // numeric columns: one value per row (missing values keep their bits)
  std::vector<std::string> texts;  // text columns: one text per row
};

struct InspectedTable {
  std::string name;           // data object name ("ProbabilityEstimates")
  std::string label;          // data object label
  std::string template_path;  // bound template
  std::string title;          // bound title, or empty
  size_t rows = 0;            // number of rows
  std::vector<InspectedColumn> columns;
  // The column of that name, or null.
  const InspectedColumn* column(const std::string& column_name) const;
};

struct InspectedGroup {
  std::string name;   // group name
  std::string label;  // group label
  int depth = 0;      // nesting depth, from 1
  bool open = false;  // not yet closed
};

// The emitted tables of every live manager, in binding order.
std::vector<InspectedTable> output_inspect_tables();
// The factoids (closed ones): name, then their label/value lines.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> output_inspect_factoids();
// The groups in the order they were opened.
std::vector<InspectedGroup> output_inspect_groups();

}  // namespace halvex
