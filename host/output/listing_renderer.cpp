// Text listing of the output.
#include "host/output/listing_renderer.h"

#include <algorithm>

#include "host/core/terminal_text.h"

namespace halvex {

// Writes the output to out_ as plain text, with columns lined up by padding. Texts are first
// cleared of control characters, then measured, since the replacement could change their width. A
// table's column widths come from its cells and headings before any line is written, and a matrix
// is turned into a table and takes the same path. Widths count UTF-8 characters by leaving out
// continuation bytes, so "é" counts as one although it has two bytes.
size_t text_width(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Takes up to width characters for each line and steps back to the last blank if that would cut a
// word. "hazard ratio" at width 8 first reaches "hazard r", then falls back to "hazard" and
// "ratio". A word longer than the width is split, and an empty or blank text gives one empty line.
std::vector<std::string> wrap_text(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  // With a width of 0 no character would be taken and the outer loop would never advance.
  if (width == 0) width = 1;
  size_t start = 0;
  while (start < text.size()) {
    // Skip blanks at the start of a line.
    while (start < text.size() && text[start] == ' ') ++start;
    if (start >= text.size()) break;
    size_t end = start, last_blank = std::string::npos, w = 0;
    while (end < text.size() && w < width) {
      if (text[end] == ' ') last_blank = end;
      // The continuation bytes go along with their first byte, so a line never ends inside a
      // character.
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      ++w;
    }
    if (end < text.size() && text[end] != ' ' && last_blank != std::string::npos && last_blank > start)
      end = last_blank;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

namespace {

void pad_to(std::string& line, const std::string& text, size_t width, bool right) {
  size_t w = text_width(text);
  // A text wider than the column is kept whole and gets no padding; the test also keeps the
  // unsigned subtraction from wrapping.
  size_t fill = width > w ? width - w : 0;
  if (right) line.append(fill, ' ');
  line += text;
  if (!right) line.append(fill, ' ');
}

void trim_right(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string centred(const std::string& text, size_t width) {
  size_t w = text_width(text);
  std::string line(w < width ? (width - w) / 2 : 0, ' ');
  return line + text;
}

// Used for centring, for the longest BY rule and for the label limit of factoids; table rows are
// not cut to it.
constexpr size_t kPageWidth = 96;

// Every text reaches the listing through one of these: no control character
// from data gets to the terminal, and a cell stays on its line.
std::string safe(const std::string& text) { return terminal_text(text, true); }
bool unsafe(const std::string& text) { return has_terminal_controls(text, true); }
bool unsafe(const std::vector<std::string>& texts) {
  for (const std::string& s : texts)
    if (unsafe(s)) return true;
  return false;
}
void make_safe(std::string& text) {
  if (unsafe(text)) text = safe(text);
}
void make_safe(std::vector<std::string>& texts) {
  for (std::string& s : texts) make_safe(s);
}

}  // namespace

void ListingRenderer::title(const std::string& raw) { out_ << '\n' << centred(safe(raw), kPageWidth) << "\n\n"; }

void ListingRenderer::by_line(const std::string& raw) {
  const std::string text = safe(raw);
  std::string dashes(std::min<size_t>(text_width(text) + 2, kPageWidth), '-');
  out_ << dashes << '\n' << ' ' << text << '\n' << dashes << "\n\n";
}

void ListingRenderer::heading(const std::string& text) { out_ << safe(text) << "\n\n"; }

void ListingRenderer::group_open(const std::string& label, int depth) {
  // Depth 1 has no indent and depth 3 has four blanks. The max keeps a depth of 0 from becoming a
  // huge count when converted to size_t.
  out_ << std::string(static_cast<size_t>(std::max(depth - 1, 0)) * 2, ' ') << "== " << safe(label) << " ==\n\n";
}

void ListingRenderer::group_close(int) {}

void ListingRenderer::table(const TableView& view) {
  // The view is copied only if one of its texts has control characters; otherwise the large cell
  // vectors are read in place.
  bool clean = !unsafe(view.title) && !unsafe(view.headers);
  for (size_t c = 0; clean && c < view.cells.size(); ++c) clean = !unsafe(view.cells[c]);
  TableView copy;
  if (!clean) {
    copy = view;
    make_safe(copy.title);
    make_safe(copy.headers);
    for (auto& column : copy.cells) make_safe(column);
  }
  const TableView& t = clean ? view : copy;
  const size_t ncol = t.headers.size();
  // Column widths: the widest cell, and the label up to the wrap width.
  std::vector<size_t> width(ncol, 1);
  std::vector<std::vector<std::string>> head(ncol);
  size_t head_lines = 0;
  for (size_t c = 0; c < ncol; ++c) {
    size_t w = 1;
    for (const std::string& s : t.cells[c]) w = std::max(w, text_width(s));
    // A heading may widen its column only up to kListingMaxHeaderWidth, or to the widest cell if
    // that is larger; beyond this it wraps.
    size_t hw = std::min(text_width(t.headers[c]), std::max(w, kListingMaxHeaderWidth));
    width[c] = std::max(w, hw);
    head[c] = wrap_text(t.headers[c], width[c]);
    for (const std::string& h : head[c]) width[c] = std::max(width[c], text_width(h));
    head_lines = std::max(head_lines, head[c].size());
  }
  std::string buf;
  if (!t.title.empty()) buf += centred(t.title, kPageWidth) + "\n\n";
  // Labels sit on the bottom lines of the heading, aligned like their cells.
  for (size_t l = 0; l < head_lines; ++l) {
    std::string line;
    for (size_t c = 0; c < ncol; ++c) {
      size_t offset = head_lines - head[c].size();
      line += ' ';
      pad_to(line, l >= offset ? head[c][l - offset] : std::string(), width[c], t.numeric[c]);
    }
    trim_right(line);
    buf += line + '\n';
  }
  size_t total = 0;
  // The extra 1 is the blank before each column, so widths 5 and 8 give a rule of 15 dashes.
  for (size_t c = 0; c < ncol; ++c) total += width[c] + 1;
  buf += std::string(total, '-') + '\n';
  for (size_t r = 0; r < t.rows; ++r) {
    std::string line;
    for (size_t c = 0; c < ncol; ++c) {
      line += ' ';
      pad_to(line, t.cells[c][r], width[c], t.numeric[c]);
    }
    trim_right(line);
    buf += line;
    buf += '\n';
    // Writing out after 64 KiB keeps a long table from being held whole in memory a second time.
    if (buf.size() > (1u << 16)) {
      out_ << buf;
      buf.clear();
    }
  }
  if (t.rows == 0) buf += " (no rows)\n";
  buf += '\n';
  out_ << buf;
}

void ListingRenderer::factoid(const FactoidView& view) {
  FactoidView f = view;
  make_safe(f.title);
  for (auto& it : f.items) {
    make_safe(it.first);
    make_safe(it.second);
  }
  size_t lw = 0;
  // The label column is at most 48 wide; a longer label is still shown in full and pushes its own
  // value to the right.
  for (const auto& it : f.items) lw = std::max(lw, std::min(text_width(it.first), kPageWidth / 2));
  std::string buf;
  if (!f.title.empty()) buf += centred(f.title, kPageWidth) + "\n\n";
  for (const auto& it : f.items) {
    std::string line = " ";
    if (it.first.empty()) {
      line += it.second;
    } else {
      pad_to(line, it.first, lw, false);
      line += "  " + it.second;
    }
    trim_right(line);
    buf += line + '\n';
  }
  out_ << buf << '\n';
}

void ListingRenderer::matrix(const MatrixView& m) {
  TableView t;
  t.title = m.title;
  t.headers.push_back(m.corner);
  t.numeric.push_back(false);
  // The row labels become the first, left-aligned column under the corner text. The loop below
  // then turns the cells from rows into the columns that table expects, with blanks where a row is
  // short.
  t.cells.push_back(m.row_labels);
  for (size_t c = 0; c < m.col_labels.size(); ++c) {
    t.headers.push_back(m.col_labels[c]);
    t.numeric.push_back(true);
    std::vector<std::string> col;
    for (const auto& row : m.cells) col.push_back(c < row.size() ? row[c] : std::string());
    t.cells.push_back(std::move(col));
  }
  t.rows = m.row_labels.size();
  table(t);
}

void ListingRenderer::graph(const GraphView& g) {
  std::string line = safe(g.summary);
  if (!g.drawn_in.empty()) {
    // The full stop moves behind the bracket: "Two curves." drawn in "a.svg" becomes "Two curves
    // (drawn in a.svg)."
    if (!line.empty() && line.back() == '.') line.pop_back();
    line += " (drawn in " + safe(g.drawn_in) + ").";
  }
  out_ << centred(safe(g.title), kPageWidth) << "\n\n " << line << "\n\n";
}

}  // namespace halvex
