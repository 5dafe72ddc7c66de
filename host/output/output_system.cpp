// The output of a program run: listing and HTML report, titles, the root of
// the output objects, status reports.
#include "host/output/output_system.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/core/log.h"
#include "host/output/host_strings.h"
#include "host/output/output_state.h"
#include "host/output/output_status.h"
#include "host/output/report_file.h"

namespace halvex {

// Holds the single OutputState of the process and sends drawing through it. Setters only mark a
// title or BY line as pending; output_render shows what is pending on the listing and, if a report
// path is set, on the HTML report, then draws the object itself on the same targets. A run goes
// from output_system_begin through steps opened and closed in pairs to output_system_end, which
// writes the report and returns the listing to standard output. Handlers leave the reason of a
// failure in the state, where output_report_status picks it up.
OutputState& output_state() {
  static OutputState s;
  if (s.listing == nullptr) {
    s.listing_stream = &std::cout;
    s.listing = std::make_unique<ListingRenderer>(std::cout);
  }
  return s;
}

void output_render(const std::function<void(Renderer&)>& draw) {
  OutputState& s = output_state();
  Renderer* targets[2] = {s.listing.get(), s.html_path.empty() ? nullptr : &s.html};
  for (Renderer* r : targets) {
    if (r == nullptr) continue;
    if (s.title_pending && !s.title.empty()) r->title(s.title);
    if (s.by_pending && !s.by_line.empty()) r->by_line(s.by_line);
    // A heading is shown once where it changes, not again above every
    // object of its level.
    if (s.headings_pending)
      for (size_t k = 0; k < s.headings.size(); ++k)
        if (!s.headings[k].empty() && (k >= s.shown_headings.size() || s.shown_headings[k] != s.headings[k]))
          r->heading(s.headings[k]);
  }
  // The pending marks are cleared only after the loop, since both targets must get the same title,
  // BY line and headings.
  if (s.title_pending) s.shown_title = s.title;
  if (s.headings_pending) s.shown_headings = s.headings;
  s.title_pending = s.by_pending = s.headings_pending = false;
  for (Renderer* r : targets)
    if (r != nullptr) draw(*r);
}

namespace {

// "3-SurvivalPlot.svg": the graph's number in the run and its name's letters and digits.
std::string svg_file_name(int number, const std::string& name) {
  std::string out = std::to_string(number);
  out += '-';
  // Blanks, slashes and other signs are dropped, so the name adds no folder to the path: number 3
  // with "Plot A/1" gives "3-PlotA1.svg". The number keeps graphs of the same name apart.
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  // Reached when the name has no letter or digit at all; graph 3 then becomes "3-graph.svg".
  if (out.back() == '-') out += "graph";
  return out + ".svg";
}

}  // namespace

void output_graph(GraphView& v) {
  OutputState& s = output_state();
  std::string where = s.html_path.empty() ? "" : "the HTML report";
  if (!s.svg_dir.empty()) {
    // Written as the report is: never half a file under the name.
    const std::string path = s.svg_dir + "/" + svg_file_name(++s.graphs_written, v.name);
    // The number has been used up by now, even if the write fails, so later graphs leave a gap
    // rather than reuse it.
    std::string why;
    if (report_file_write(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + v.svg + "\n", &why,
                          ReportPlace::kSharedFolder)) {
      where += (where.empty() ? "" : " and in ") + path;
      log_line(LOG_NOTE, ("The graph " + v.name + " was written to " + path + ".").c_str());
    } else {
      log_line(LOG_ERROR, ("The graph " + v.name + " could not be written: " + why + ".").c_str());
    }
  }
  // Must be set before rendering, because the renderers get the place from the view. It is empty
  // when there is neither a report nor an SVG file.
  v.drawn_in = where;
  output_render([&](Renderer& r) { r.graph(v); });
}

void output_set_svg_dir(const std::string& folder) { output_state().svg_dir = folder; }

void output_set_program_name(const std::string& program_path) {
  output_state().html.set_document_name(std::filesystem::path(program_path).filename().string());
}

void output_step_begin(const std::string& label) {
  OutputState& s = output_state();
  // Every step shows its own title, and nothing of the step before.
  s.shown_title.clear();
  s.title_pending = !s.title.empty();
  s.by_line.clear();
  s.by_pending = false;
  s.headings.clear();
  s.shown_headings.clear();
  s.headings_pending = false;
  Renderer* targets[2] = {s.listing.get(), s.html_path.empty() ? nullptr : &s.html};
  for (Renderer* r : targets)
    if (r != nullptr) r->step_open(label);
}

void output_step_end(const std::vector<std::string>& errors) {
  OutputState& s = output_state();
  Renderer* targets[2] = {s.listing.get(), s.html_path.empty() ? nullptr : &s.html};
  for (Renderer* r : targets)
    if (r != nullptr) r->step_close(errors);
}

int output_fail(int status, const char* what) {
  // The text is copied, so `what` need not outlive the call. A later failure replaces an earlier
  // one that was not reported.
  output_state().last_failure = what;
  return status;
}

void output_system_begin(std::ostream& listing, const char* html_path_or_null) {
  OutputState& s = output_state();
  s.listing_stream = &listing;
  s.listing = std::make_unique<ListingRenderer>(listing);
  s.html_path = html_path_or_null ? html_path_or_null : "";
  s.html.finish();  // drop anything left from an earlier run
  s.title.clear();
  s.shown_title.clear();
  s.by_line.clear();
  s.headings.clear();
  s.shown_headings.clear();
  s.graphs_written = 0;
  s.title_pending = s.by_pending = s.headings_pending = false;
}

int output_system_end() {
  OutputState& s = output_state();
  // Groups still open are closed so that the report stays well formed.
  for (auto& m : s.managers)
    while (!m->open_groups.empty()) group_release(&m->open_groups.back()->head, nullptr, MSG_RELEASE, 0, nullptr);
  s.listing_stream->flush();
  int rc = 0;
  if (!s.html_path.empty()) {
    std::string why;
    // finish() is called after the open groups were closed above, as their closing is still drawn
    // into the report.
    if (!report_file_write(s.html_path, s.html.finish(), &why)) {
      // A failed write only changes the result; the clearing below still runs, so the next run
      // does not inherit this one's objects.
      rc = -1;
      log_line(LOG_ERROR, ("The HTML report could not be written: " + why + ".").c_str());
    }
  }
  // Frees every object of the run; handles that a program still holds are invalid from here on.
  s.managers.clear();
  host_strings_clear();
  s.html_path.clear();
  s.listing_stream = &std::cout;
  // Drops the reference to the caller's stream, which may not outlive the run.
  s.listing = std::make_unique<ListingRenderer>(std::cout);
  return rc;
}

void output_set_title(const char* title) {
  OutputState& s = output_state();
  s.title = title ? title : "";
  // Compared with the title last shown, not the one last set: with A shown, setting B and then A
  // again leaves nothing pending.
  s.title_pending = s.title != s.shown_title;
}

void output_set_by_line(const char* by_line) {
  OutputState& s = output_state();
  s.by_line = by_line ? by_line : "";
  // Unlike a title, a BY line is shown again even if it equals the one before.
  s.by_pending = !s.by_line.empty();
}

void output_set_variable_info_reader(VariableInfoReader reader) { output_state().variable_reader = reader; }

void output_report_status(int flags, int status) {
  OutputState& s = output_state();
  char line[400];
  // A recorded reason takes precedence over the general text for a missing handler. snprintf cuts
  // the line to 399 characters.
  if (!s.last_failure.empty())
    std::snprintf(line, sizeof line, "Output status 0x%08X: %s", static_cast<unsigned>(status), s.last_failure.c_str());
  else if (status == OBJECT_STATUS_NO_HANDLER)
    std::snprintf(line, sizeof line, "Output status 0x%08X: the object does not take this message.",
                  static_cast<unsigned>(status));
  else std::snprintf(line, sizeof line, "Output status 0x%08X.", static_cast<unsigned>(status));
  log_line(output_status_tolerated(status) ? LOG_NOTE : LOG_ERROR, line);
  // Cleared so that the next status is not reported with this reason.
  s.last_failure.clear();
}

namespace {
int output_root(void** root, int) {
  if (root == nullptr) return -1;
  *root = output_root_object();
  return 0;
}
const OutputServices kOutputServices = {sizeof(OutputServices), output_root};
}  // namespace

const OutputServices* output_services() { return &kOutputServices; }

}  // namespace halvex
