// The text listing: fixed-width tables with column labels, factoids as
// label/value lines, matrices as labelled squares, written to a stream.
#pragma once
#include <ostream>

#include "host/output/document.h"

namespace halvex {

class ListingRenderer : public Renderer {
 public:
  explicit ListingRenderer(std::ostream& out) : out_(out) {}
  void title(const std::string& text) override;
  void by_line(const std::string& text) override;
  void heading(const std::string& text) override;
  void group_open(const std::string& label, int depth) override;
  void group_close(int depth) override;
  void table(const TableView& t) override;
  void factoid(const FactoidView& f) override;
  void matrix(const MatrixView& m) override;
  void graph(const GraphView& g) override;

 private:
  std::ostream& out_;
};

// Widest a column label may make a column in the listing; longer labels wrap.
inline constexpr size_t kListingMaxHeaderWidth = 24;

// Splits a text into lines of at most `width` characters, at blanks where it can.
std::vector<std::string> wrap_text(const std::string& text, size_t width);
// Display width of UTF-8 text (code points).
size_t text_width(const std::string& text);

}  // namespace halvex
