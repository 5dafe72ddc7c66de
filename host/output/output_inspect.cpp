// Read-only view of the output system's objects (see output_inspect.h).
#include "host/output/output_inspect.h"

#include "host/output/output_state.h"

namespace halvex {

// Copies what the managers hold into plain structs, which stay usable after the managers are gone.
// Tables must be read before manager_release, which drops the rows; factoids and groups can be
// read until output_system_end clears the managers. A column lookup returns the first match, as a
// pointer into that table's own vector.
const InspectedColumn* InspectedTable::column(const std::string& column_name) const {
  for (const InspectedColumn& c : columns)
    if (c.name == column_name) return &c;
  return nullptr;
}

std::vector<InspectedTable> output_inspect_tables() {
  std::vector<InspectedTable> out;
  for (const auto& m : output_state().managers) {
    for (const auto& b : m->bindings) {
      // Data that only feeds graphs is listed too, because manager_emit marks a binding as emitted
      // before it decides whether to show it.
      if (!b->emitted || !b->rows || b->data == nullptr) continue;
      InspectedTable t;
      t.name = b->data->name;
      t.label = b->data->label;
      t.template_path = b->path;
      t.title = b->title;
      t.rows = b->rows->rows;
      // columns, numbers and texts of a row set run in parallel: index c is the same column in all
      // three.
      for (size_t c = 0; c < b->rows->columns.size(); ++c) {
        const OutputColumn& col = b->rows->columns[c];
        InspectedColumn ic;
        ic.name = col.name;
        ic.label = col.label;
        ic.data_type = col.data_type;
        ic.numbers = b->rows->numbers[c];
        ic.texts = b->rows->texts[c];
        t.columns.push_back(std::move(ic));
      }
      out.push_back(std::move(t));
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> output_inspect_factoids() {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> out;
  for (const auto& m : output_state().managers)
    for (const auto& f : m->factoids) {
      if (!f->closed) continue;
      std::vector<std::pair<std::string, std::string>> items;
      for (const FactoidItem& it : f->items) items.emplace_back(it.label, it.value);
      out.emplace_back(f->name, std::move(items));
    }
  return out;
}

std::vector<InspectedGroup> output_inspect_groups() {
  std::vector<InspectedGroup> out;
  for (const auto& m : output_state().managers)
    for (const auto& g : m->groups) out.push_back({g->name, g->label, g->depth, g->open});
  return out;
}

}  // namespace halvex
