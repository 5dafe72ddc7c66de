// The output system's templates, addressed by dotted path
// ("Anls.CENSURV.ProbabilityEstimates"): what kind of output a template
// makes, its default title, and per column its number format, header and
// whether it shows. Column templates ("StrNumVar", "value") give the same
// per-column settings to the columns that name them.
#pragma once
#include <string_view>

namespace halvex {

enum class TemplateKind {
  Table,    // a data object shown as a table
  Data,     // a data object that feeds graphs only; not shown
  Factoid,  // label/value lines
  Matrix,   // a labelled square
  Graph,    // a rendered graph
};

// What a template says about one column (matched by column name or by the
// column's own template name).
struct ColumnStyle {
  const char* column;  // column name or column-template name
  const char* format;  // number format name, or null for the default
  bool hidden;         // the column does not show
  const char* header;  // header text ("{Var}": a dynamic variable), or null
};

struct TemplateDef {
  const char* path;            // dotted path
  TemplateKind kind;           // what it makes
  const char* title;           // default title ("{Var}": a dynamic variable), or null
  const ColumnStyle* columns;  // per-column styles, ending with a null column
};

// The template of a path; null when the registry has none (the output
// system then shows the object with default settings).
const TemplateDef* find_template(std::string_view path);
// The style of a column within a template, or of its column template.
const ColumnStyle* find_column_style(const TemplateDef* t, std::string_view column, std::string_view column_template);

}  // namespace halvex
