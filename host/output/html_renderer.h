// The HTML report: one self-contained document per program run, tables as
// HTML tables, graphs as inline SVG, every user text escaped. The page is
// named after the program and opens with a table of contents: the steps,
// their BY groups and output groups, and every table and graph, each a link
// to its place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/output/document.h"

namespace halvex {

class HtmlRenderer : public Renderer {
 public:
  void title(const std::string& text) override;
  void by_line(const std::string& text) override;
  void heading(const std::string& text) override;
  void group_open(const std::string& label, int depth) override;
  void group_close(int depth) override;
  void table(const TableView& t) override;
  void factoid(const FactoidView& f) override;
  void matrix(const MatrixView& m) override;
  void graph(const GraphView& g) override;
  void step_open(const std::string& label) override;
  void step_close(const std::vector<std::string>& errors) override;

  // The name of the page (the program's file name); "" gives a plain title.
  void set_document_name(const std::string& name) { document_name_ = name; }

  // Closes the sections still open and returns the whole document; the
  // renderer is then empty, for the next run.
  std::string finish();
  bool empty() const { return body_.empty(); }

 private:
  // A line of the contents: its nesting level (step 0, BY group 1, output
  // groups and objects below), the id it links to and its text.
  struct ContentsEntry {
    int level;
    std::string id, text;
  };
  std::string body_;
  std::string document_name_;
  std::vector<ContentsEntry> contents_;
  int open_sections_ = 0;
  int next_id_ = 0;
  bool in_step_ = false;  // a step's section is open
  bool by_open_ = false;  // a BY group's line was shown in the step
  std::string by_;        // BY line of the current group, shown in every caption
  // The contents entry of the group just opened, while nothing has followed
  // it: a heading that spells its label out ("Stratum 1: site = A" under
  // "Stratum 1") names it in the contents.
  size_t fresh_group_ = SIZE_MAX;
  // Writes the id attribute of a new element and lists it in the contents.
  void anchor(const std::string& name, int level, const std::string& text);
  // The level of an object or group opened now.
  int level_here() const { return (in_step_ ? 1 : 0) + (by_open_ ? 1 : 0) + open_sections_; }
  void caption(const std::string& title);
  std::string contents() const;
};

}  // namespace halvex
