// State of the output of one program run (inside host/output only): where
// the listing goes, the HTML report being built, pending titles, and the
// managers made during the run.
#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/output/document.h"
#include "host/output/host_objects.h"
#include "host/output/html_renderer.h"
#include "host/output/listing_renderer.h"
#include "host/output/output_system.h"

namespace halvex {

struct OutputState {
  std::ostream* listing_stream = nullptr;    // the listing's stream
  std::unique_ptr<ListingRenderer> listing;  // renders to listing_stream
  std::string html_path;                     // report path, empty: no report
  HtmlRenderer html;                         // the report being built
  std::string title, shown_title;            // procedure title: set, last shown
  std::string by_line;                       // BY line, shown once when set
  bool title_pending = false, by_pending = false;
  std::vector<std::string> headings;  // attribute headings by level (index 0 = level 1)
  bool headings_pending = false;
  std::vector<std::string> shown_headings;  // headings as last shown (since the last group closed)
  std::string svg_dir;                      // folder for one SVG file per graph, or ""
  int graphs_written = 0;                   // SVG files written in this run (their numbers)
  std::string last_failure;                 // what the last failing handler found
  VariableInfoReader variable_reader = nullptr;
  std::vector<std::unique_ptr<Manager>> managers;
};

OutputState& output_state();
// Shows the pending title, BY line and headings, then calls `draw` on every renderer.
void output_render(const std::function<void(Renderer&)>& draw);
// Renders a graph: also into its own SVG file when a folder was given, and
// says in the view where it was drawn.
void output_graph(GraphView& v);

}  // namespace halvex
