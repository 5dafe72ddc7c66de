// HTML report of the output.
#include "host/output/html_renderer.h"

#include "host/output/html_escape.h"

namespace halvex {
namespace {

// Builds the report by appending markup to body_ as output arrives, while anchor gives each linked
// element an id and records it in contents_. Steps, BY lines and groups change the state from
// which level_here derives the nesting level, so they must arrive in document order. The current
// BY line stays in by_ and is repeated in captions until another BY line, a step boundary or
// finish replaces or clears it. Since the contents are complete only at the end, finish closes
// what is open, puts the head and contents in front of the body and resets the renderer.
constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans',Arial,sans-serif;font-size:14px;margin:1.5em;color:#111}"
    "h1.proc{text-align:center;font-size:1.3em}"
    "p.by{border-top:1px solid #999;border-bottom:1px solid #999;padding:.2em .5em}"
    "p.heading{font-weight:bold}"
    "section.group{margin-left:.8em;padding-left:.6em;border-left:2px solid #dde}"
    "section.group>h2{font-size:1.05em;color:#335}"
    "table{border-collapse:collapse;margin:.5em 0 1.2em 0}"
    "caption{font-weight:bold;padding:.3em;caption-side:top}"
    // Cells wrap only between words: a word is never split, and a table
    // wider than the page scrolls in its own box instead.
    "div.wide{overflow-x:auto;max-width:100%}"
    "th,td{border:1px solid #bbb;padding:2px 6px;vertical-align:top;overflow-wrap:normal;word-break:normal;"
    "hyphens:manual}"
    "caption .by,figcaption .by{display:block;font-weight:normal;font-size:.85em;color:#555}"
    "section.step{border-top:3px double #99a;margin-top:1.5em;padding-top:.3em}"
    "p.step{color:#556;font-size:.9em;margin:.2em 0}"
    "div.errors{border:1px solid #c33;background:#fff4f4;padding:.3em .8em;margin:1em 0}"
    "div.errors p{margin:.2em 0;font-family:'DejaVu Sans Mono',monospace;white-space:pre-wrap}"
    "th{background:#eef}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "table.factoid th{text-align:left}"
    "figure.graph{margin:.5em 0 1.5em 0}"
    "figure.graph figcaption{font-weight:bold;padding:.3em 0}"
    "h1.doc{font-size:1.5em;margin:.2em 0 .6em 0}"
    "nav.toc{border:1px solid #ccd;background:#f7f8fc;padding:.3em .9em;margin:0 0 1.5em 0}"
    "nav.toc summary{font-weight:bold;cursor:pointer}"
    "nav.toc ul{list-style:none;margin:.15em 0;padding-left:1.2em}"
    "nav.toc>details>ul{padding-left:.2em}"
    "nav.toc>details>ul>li>a{font-weight:bold}"
    "nav.toc a{text-decoration:none;color:#235}"
    "nav.toc a:hover{text-decoration:underline}"
    // The way back to the contents stays in view on a long page.
    "a.to-contents{position:fixed;right:1em;bottom:1em;background:#f7f8fc;border:1px solid #ccd;"
    "padding:.2em .6em;font-size:.85em;text-decoration:none;color:#235}";

}  // namespace

// Call this while the element's start tag is still open, since it appends an attribute and leaves
// the closing bracket to the caller. The counter keeps ids unique even when names repeat or lose
// all their characters: a third entry named "Fit-2" gets "o3-Fit2".
void HtmlRenderer::anchor(const std::string& name, int level, const std::string& text) {
  std::string id = "o" + std::to_string(++next_id_);
  if (!name.empty()) {
    id += '-';
    // Ids keep only letters and digits of the name.
    for (char c : name)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) id += c;
  }
  body_ += " id=\"" + id + '"';
  // An element without a title is listed under its name, so that its link still has a text.
  contents_.push_back({level, id, text.empty() ? name : text});
  fresh_group_ = SIZE_MAX;
}

// The contents as nested lists: an entry deeper than the one before opens
// a list inside it; one at the same or a higher level closes the deeper ones.
std::string HtmlRenderer::contents() const {
  if (contents_.empty()) return {};
  std::string nav =
      "<nav class=\"toc\" id=\"contents\" aria-label=\"Contents\"><details open><summary>Contents</summary>\n<ul>";
  // Each list item stays open until the next entry shows whether it has children. For levels 0, 1,
  // 1 the second entry opens a list inside the first; the third closes only the second's item and
  // joins the same list.
  std::vector<int> open;  // levels of the open items, outermost first
  for (const ContentsEntry& e : contents_) {
    bool closed = false;
    while (!open.empty() && open.back() >= e.level) {
      nav += "</li>";
      open.pop_back();
      closed = true;
      // The enclosing list ends only if its parent item must close too. After levels 0, 2 an entry
      // of level 1 therefore stays in the list that level 2 opened, because the parent at level 0
      // remains open.
      if (!open.empty() && open.back() >= e.level) nav += "</ul>";
    }
    if (!open.empty() && !closed) nav += "\n<ul>";
    nav += "\n<li><a href=\"#" + e.id + "\">";
    append_escaped(nav, e.text);
    nav += "</a>";
    open.push_back(e.level);
  }
  while (!open.empty()) {
    nav += "</li>";
    open.pop_back();
    if (!open.empty()) nav += "</ul>";
  }
  nav += "</ul>\n</details></nav>\n<a class=\"to-contents\" href=\"#contents\">Contents</a>\n";
  return nav;
}

void HtmlRenderer::caption(const std::string& title) {
  // A BY line alone is enough for a caption; without it and a title no element is written.
  if (title.empty() && by_.empty()) return;
  body_ += "<caption>";
  append_escaped(body_, title);
  if (!by_.empty()) {
    body_ += "<span class=\"by\">";
    append_escaped(body_, by_);
    body_ += "</span>";
  }
  body_ += "</caption>";
}

void HtmlRenderer::step_open(const std::string& label) {
  // A step that is still open ends here without errors, so step sections never nest.
  step_close({});
  body_ += "<section class=\"step\"";
  anchor("step", 0, label);
  body_ += "><p class=\"step\">";
  append_escaped(body_, label);
  body_ += "</p>\n";
  in_step_ = true;
  by_open_ = false;
  by_.clear();
}

void HtmlRenderer::step_close(const std::vector<std::string>& errors) {
  // Without an open step this does nothing, which lets step_open and finish call it
  // unconditionally. Otherwise the groups close first, so that the error box stands in the step
  // itself and not inside a group.
  if (!in_step_) return;
  while (open_sections_ > 0) group_close(open_sections_);
  if (!errors.empty()) {
    body_ += "<div class=\"errors\" role=\"alert\">\n";
    for (const std::string& e : errors) {
      body_ += "<p>";
      append_escaped(body_, e);
      body_ += "</p>\n";
    }
    body_ += "</div>\n";
  }
  body_ += "</section>\n";
  in_step_ = false;
  by_open_ = false;
  by_.clear();
}

void HtmlRenderer::title(const std::string& text) {
  body_ += "<h1 class=\"proc\">";
  append_escaped(body_, text);
  body_ += "</h1>\n";
}

void HtmlRenderer::by_line(const std::string& text) {
  by_ = text;
  body_ += "<p class=\"by\"";
  // The BY line's own level is taken before by_open_ is set; objects that follow it then lie one
  // level deeper.
  anchor("by", in_step_ ? 1 : 0, text);
  by_open_ = true;
  body_ += ">";
  append_escaped(body_, text);
  body_ += "</p>\n";
}

void HtmlRenderer::heading(const std::string& text) {
  if (fresh_group_ < contents_.size()) {
    std::string& entry = contents_[fresh_group_].text;
    // The colon must follow the label directly and have text after it. "Stratum 12: site = B" thus
    // leaves an entry "Stratum 1" alone, and so does a bare "Stratum 1:".
    if (text.size() > entry.size() + 1 && text.compare(0, entry.size(), entry) == 0 && text[entry.size()] == ':')
      entry = text;
    fresh_group_ = SIZE_MAX;
  }
  body_ += "<p class=\"heading\">";
  append_escaped(body_, text);
  body_ += "</p>\n";
}

void HtmlRenderer::group_open(const std::string& label, int) {
  body_ += "<section class=\"group\"><h2";
  anchor("group", level_here(), label);
  body_ += ">";
  append_escaped(body_, label);
  body_ += "</h2>\n";
  // This must come after anchor, which resets fresh_group_. The section count also rises only
  // after anchor has used the level, so the group is listed beside its siblings and its contents
  // one level below.
  fresh_group_ = contents_.size() - 1;
  ++open_sections_;
}

void HtmlRenderer::group_close(int) {
  // A close without an open group writes nothing, so the section tags stay balanced.
  if (open_sections_ == 0) return;
  body_ += "</section>\n";
  --open_sections_;
}

void HtmlRenderer::table(const TableView& t) {
  body_ += "<div class=\"wide\"><table class=\"data\"";
  anchor(t.name, level_here(), t.title);
  body_ += ">";
  caption(t.title);
  body_ += "<thead><tr>";
  for (const std::string& h : t.headers) {
    body_ += "<th scope=\"col\">";
    append_escaped(body_, h);
    body_ += "</th>";
  }
  body_ += "</tr></thead>\n<tbody>\n";
  // Cells are stored by column, so the indexes are swapped here. numeric and cells need an entry
  // for every header, and each column needs at least t.rows texts.
  for (size_t r = 0; r < t.rows; ++r) {
    body_ += "<tr>";
    for (size_t c = 0; c < t.headers.size(); ++c) {
      body_ += t.numeric[c] ? "<td class=\"n\">" : "<td>";
      append_escaped(body_, t.cells[c][r]);
      body_ += "</td>";
    }
    body_ += "</tr>\n";
  }
  body_ += "</tbody></table></div>\n";
}

void HtmlRenderer::factoid(const FactoidView& f) {
  body_ += "<div class=\"wide\"><table class=\"factoid\"";
  anchor(f.name, level_here(), f.title);
  body_ += ">";
  caption(f.title);
  body_ += "<tbody>\n";
  for (const auto& it : f.items) {
    // An item without a label has one cell across both columns, which keeps the table's shape.
    if (it.first.empty()) {
      body_ += "<tr><td colspan=\"2\">";
    } else {
      body_ += "<tr><th scope=\"row\">";
      append_escaped(body_, it.first);
      body_ += "</th><td>";
    }
    append_escaped(body_, it.second);
    body_ += "</td></tr>\n";
  }
  body_ += "</tbody></table></div>\n";
}

void HtmlRenderer::matrix(const MatrixView& m) {
  body_ += "<div class=\"wide\"><table class=\"matrix\"";
  anchor(m.name, level_here(), m.title);
  body_ += ">";
  caption(m.title);
  body_ += "<thead><tr><th scope=\"col\">";
  append_escaped(body_, m.corner);
  body_ += "</th>";
  for (const std::string& c : m.col_labels) {
    body_ += "<th scope=\"col\">";
    append_escaped(body_, c);
    body_ += "</th>";
  }
  body_ += "</tr></thead>\n<tbody>\n";
  for (size_t r = 0; r < m.row_labels.size(); ++r) {
    body_ += "<tr><th scope=\"row\">";
    append_escaped(body_, m.row_labels[r]);
    body_ += "</th>";
    for (size_t c = 0; c < m.col_labels.size(); ++c) {
      body_ += "<td class=\"n\">";
      // Matrix cells are stored by row, unlike table cells; a missing row or a short one gives
      // empty cells.
      if (r < m.cells.size() && c < m.cells[r].size()) append_escaped(body_, m.cells[r][c]);
      body_ += "</td>";
    }
    body_ += "</tr>\n";
  }
  body_ += "</tbody></table></div>\n";
}

void HtmlRenderer::graph(const GraphView& g) {
  body_ += "<figure class=\"graph\"";
  anchor(g.name, level_here(), g.title);
  body_ += "><figcaption>";
  append_escaped(body_, g.title);
  if (!by_.empty()) {
    body_ += "<span class=\"by\">";
    append_escaped(body_, by_);
    body_ += "</span>";
  }
  body_ += "</figcaption>\n";
  body_ += g.svg;  // built by the SVG writer, which escapes its texts
  body_ += "\n</figure>\n";
}

std::string HtmlRenderer::finish() {
  while (open_sections_ > 0) group_close(open_sections_);
  // The loop before this also closes groups opened outside any step, which step_close would leave
  // open.
  step_close({});
  std::string doc = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  if (!document_name_.empty()) {
    append_escaped(doc, document_name_);
    doc += " - ";
  }
  doc += "Halvex output</title>\n<style>";
  doc += kStyle;
  doc += "</style>\n</head>\n<body>\n";
  if (!document_name_.empty()) {
    doc += "<h1 class=\"doc\">";
    append_escaped(doc, document_name_);
    doc += "</h1>\n";
  }
  // The contents must be built before contents_ is cleared below; their links point to ids already
  // written into body_.
  doc += contents();
  doc += body_;
  doc += "</body>\n</html>\n";
  body_.clear();
  contents_.clear();
  document_name_.clear();
  next_id_ = 0;
  by_.clear();
  by_open_ = false;
  return doc;
}

}  // namespace halvex
