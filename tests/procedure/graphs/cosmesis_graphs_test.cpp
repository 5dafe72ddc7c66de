// Survival graphs of the cosmesis data (Finkelstein and Wolfe, 1985; two
// treatments) rendered through the host's output system into an HTML
// report: the SVG has one curve and one legend entry per treatment, no NaN
// or infinity, the step's MAXTIME default, and the report paints in a
// headless browser. Also the panel layout of five hand-made groups.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "public/npmle_api.h"
#include "host/core/extension_kernel_impl.h"
#include "host/output/output_system.h"
#include "hostif/ext/vqrowstore.h"
#include "hostif/output_objects.h"
#include "hostif/services/variable_services.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"
#include "tests/common/test_host.h"
#include "tests/common/cosmesis_data.h"
#include "tests/common/headless_browser.h"

namespace {

namespace fs = std::filesystem;

using censurv_test::CosmesisRow;
using censurv_test::read_cosmesis;

// The NPMLE of both treatments (groups 0 and 1) by the estimation extension.
struct CosmesisFit {
  VqRowStore* store = nullptr;
  RowTable* rows = nullptr;
  NpmleExtension* ext = nullptr;
  NpmleInstance* inst = nullptr;
  CosmesisFit() {
    ExtensionKernel* k = halvex::extension_kernel();
    vqextent(k);
    store = reinterpret_cast<VqRowStore*>(k->ops->load_extension(k, u"vqrowstore", 10, 0));
    RowTableDesc d{48, 48, 0, 0, nullptr};
    rows = store->create_table(store, &d);
    for (const CosmesisRow& r : read_cosmesis()) {
      auto* o = static_cast<ObservationRow*>(store->current_row(rows));
      if (r.upper < 0) *o = {r.lower, DBL_MAX, 0, double(r.treatment), 1, CENSOR_RIGHT};
      else if (r.lower == 0) *o = {r.upper, 0, 0, double(r.treatment), 1, CENSOR_LEFT};
      else *o = {r.lower, r.upper, 0, double(r.treatment), 1, CENSOR_INTERVAL};
      store->append(rows, store->position(rows), store->position(rows));
    }
    store->finish(rows);
    NpmleSettings s{};
    s.use_defaults = 1;
    s.rows = rows;
    ext = reinterpret_cast<NpmleExtension*>(vqnpmle(nullptr, nullptr));
    inst = ext->instance_create(&s);
    if (inst && inst->load_observations(inst) == 0) inst->estimate(inst, inst->results);
  }
  ~CosmesisFit() {
    if (inst) inst->destroy(inst);
    if (ext) ext->release_object_pool(ext);
    store->release_table(&rows);
    store->base.release(&store->base);
  }
};

// A level record with its label body and values text.
struct Level {
  std::string body, value;
  LevelRecord record{};
  Level(std::string b, std::string v) : body(std::move(b)), value(std::move(v)) {}
  void bind(uint32_t index) {
    record.level = index;
    record.label_body = body.data();
    record.label_body_length = static_cast<int32_t>(body.size());
    record.values_text = value.data();
    record.values_text_length = static_cast<int32_t>(value.size());
  }
};

// The output system of one test: a report file, the step's OutputManager.
struct Report {
  fs::path dir = fs::temp_directory_path() / ("graphs_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
  std::ostringstream listing;
  void* manager = nullptr;
  Report() {
    fs::create_directories(dir);
    halvex::output_system_begin(listing, (dir / "report.html").c_str());
    void* root = nullptr;
    host_output_root(&root, 0);
    ObjectProperty mp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "manager", 7),
                           prop_out_object(), prop_int(PROP_MESSAGE_SET, 326)};
    object_send(root, nullptr, MSG_CREATE_OBJECT, 4, mp);
    manager = prop_get_pointer(mp[2]);
  }
  // Ends the output and returns the report's text.
  std::string finish() {
    object_call_slot_b(manager, MSG_RELEASE, 0, nullptr);
    EXPECT_EQ(halvex::output_system_end(), 0);
    std::ifstream in(dir / "report.html");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

std::vector<std::string> svgs_of(const std::string& html) {
  std::vector<std::string> out;
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
    out.push_back(html.substr(at, html.find("</svg>", at) - at));
  return out;
}

size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// No NaN or infinity in any number of the drawing.
void expect_finite_numbers(const std::string& svg) {
  static const std::regex bad(R"((nan|inf)[^o])", std::regex::icase);
  std::smatch m;
  std::string attrs;  // the markup without its texts
  bool in_text = false;
  for (char c : svg) {
    if (c == '<') in_text = false;
    if (!in_text) attrs += c;
    if (c == '>') in_text = true;
  }
  EXPECT_FALSE(std::regex_search(attrs, m, bad)) << "found '" << m.str() << "'";
}

using censurv_test::browser;

ProcState base_state(void* manager) {
  ProcState s{};
  s.output_manager = manager;
  s.alpha = 0.05;
  s.z_alpha = 1.959963984540054;
  s.conftype = CONFTYPE_LOGLOG;
  s.printing = 1;
  s.graphs_on = 1;
  s.plot_survival = 1;
  s.plot_cl = 1;
  s.survival_layout = 1;
  s.maxtime = ordinary_missing();
  return s;
}

TEST(CosmesisGraphs, OneCurveAndLegendEntryPerTreatment) {
  censurv_test::TestHost host;
  CosmesisFit fit;
  ASSERT_NE(fit.inst, nullptr);
  NpmleResults* results = fit.inst->results;
  ASSERT_EQ(fit.inst->settings.design_kind, DESIGN_GROUPS);
  ASSERT_EQ(results->samples, 2);

  Report report;
  ProcState s = base_state(report.manager);
  s.plot_logsurv = 1;
  s.plot_loglogs = 1;
  s.plot_survival_pvalue = 1;
  s.results = results;
  s.npmle_instance = fit.inst;
  Level levels[2] = {{"treatment = Rad", "Rad"}, {"treatment = RadChem", "RadChem"}};
  levels[0].bind(0);
  levels[1].bind(1);
  LevelRecord records[2] = {levels[0].record, levels[1].record};
  s.group_levels = records;
  s.n_groups = 2;
  s.n_test = 1;
  HostVarInfo treatment{};
  std::strcpy(treatment.name, "treatment");
  treatment.name_length = 9;
  HostVarInfo* infos[1] = {&treatment};
  s.test_info = infos;
  // A test result with its p-value, as the test tables leave it; the inset
  // names the test.
  std::strcpy(s.weight_name, "FINKELSTEIN");
  s.weight_name_length = 11;
  HomogeneityTest test{};
  test.p_value = 0.0123;
  s.results->test = &test;

  EXPECT_EQ(write_survival_plots(&s), 0);
  s.results->test = nullptr;

  // MAXTIME default: 1.1 times the largest finite time of the curves, the
  // right end 60 of RadChem's last interval (48, 60].
  double largest = 0;
  for (int g = 0; g < 2; ++g) {
    const SampleEstimate& e = results->estimates[g];
    double r = e.right_ends[e.m - 1];
    largest = std::max(largest, r < 1e154 ? r : e.left_ends[e.m - 1]);
  }
  EXPECT_NEAR(largest, 60.0, 1e-9);
  EXPECT_NEAR(s.maxtime, 1.1 * largest, 1e-12);

  std::string html = report.finish();
  if (std::getenv("GRAPHS_KEEP_HTML")) std::ofstream(std::getenv("GRAPHS_KEEP_HTML")) << html;
  std::vector<std::string> svgs = svgs_of(html);
  ASSERT_EQ(svgs.size(), 3u) << "survival, -log survival and log(-log survival) plots";
  for (const std::string& svg : svgs) {
    EXPECT_EQ(count_of(svg, "class=\"survival-curve\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"curve\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"legend-entry\""), 2u);
    EXPECT_NE(svg.find(">Rad</text>"), std::string::npos);
    EXPECT_NE(svg.find(">RadChem</text>"), std::string::npos);
    EXPECT_NE(svg.find(">treatment</text>"), std::string::npos);
    EXPECT_NE(svg.find(">FINKELSTEIN Pr &gt; ChiSq .0123</text>"), std::string::npos);
    EXPECT_GE(count_of(svg, "class=\"npmle-box\""), 2u);
    expect_finite_numbers(svg);
    EXPECT_LT(svg.size(), 40000u) << "the drawing stays small";
  }
  EXPECT_NE(svgs[0].find("class=\"cl-band\""), std::string::npos);
  EXPECT_NE(svgs[0].find(">Survival Probability</text>"), std::string::npos);
  EXPECT_NE(svgs[0].find(">95% Confidence Limits</text>"), std::string::npos);
  EXPECT_NE(svgs[2].find(">log(Time)</text>"), std::string::npos);
  EXPECT_EQ(svgs[2].find("class=\"cl-band\""), std::string::npos);
  // The listing's line of each graph counts the interval boxes drawn: the
  // rectangles (one closing "Z" each) of the box paths.
  std::vector<size_t> said;
  static const std::regex summary(R"(Graph \w+: 1 panel, 2 curves, (\d+) interval boxes)");
  const std::string listing = report.listing.str();
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), summary); it != std::sregex_iterator(); ++it)
    said.push_back(std::stoul((*it)[1]));
  ASSERT_EQ(said.size(), svgs.size()) << listing;
  for (size_t g = 0; g < svgs.size(); ++g) {
    size_t drawn = 0;
    static const std::regex box_path(R"re(class="npmle-box"[^>]* d="([^"]*)")re");
    for (auto it = std::sregex_iterator(svgs[g].begin(), svgs[g].end(), box_path); it != std::sregex_iterator(); ++it)
      drawn += count_of((*it)[1], "Z");
    EXPECT_EQ(said[g], drawn) << "graph " << g;
  }

  const char* chromium = browser();
  if (chromium == nullptr) {
    fs::remove_all(report.dir);
    GTEST_SKIP() << "no headless browser installed (/usr/bin/chromium): screenshot not taken";
  }
  std::string png = (report.dir / "graphs.png").string();
  std::string cmd = std::string(chromium) +
                    " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" +
                    (report.dir / "profile").string() + " --window-size=900,1700 --screenshot=" + png + " file://" +
                    (report.dir / "report.html").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 20000u);
  if (const char* keep = std::getenv("GRAPHS_KEEP_SCREENSHOT"))
    fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
  fs::remove_all(report.dir);
}

// Hand-made curves: group g has the intervals (g+1, g+2] with p .5 and
// (g+4, inf) with p .5.
struct HandGroups {
  std::vector<std::vector<double>> left, right, prob;
  std::vector<SampleEstimate> estimates;
  NpmleResults results{};
  NpmleInstance inst{};
  explicit HandGroups(int groups, double last = DBL_MAX) {
    for (int g = 0; g < groups; ++g) {
      left.push_back({g + 1.0, g + 4.0});
      right.push_back({g + 2.0, last});
      prob.push_back({0.5, 0.5});
    }
    for (int g = 0; g < groups; ++g) {
      SampleEstimate e{};
      e.group = g;
      e.m = 2;
      e.left_ends = left[g].data();
      e.right_ends = right[g].data();
      e.prob = prob[g].data();
      estimates.push_back(e);
    }
    results.groups = groups;
    results.strata = 1;
    results.samples = groups;
    results.estimates = estimates.data();
    inst.settings.design_kind = groups > 1 ? DESIGN_GROUPS : DESIGN_SINGLE;
    inst.settings.compared_count = groups;
    inst.settings.pooled_count = 1;
    inst.results = &results;
  }
};

TEST(SurvivalGraphs, PanelLayoutOfFiveGroupsMakesTwoLattices) {
  censurv_test::TestHost host;
  HandGroups hand(5);
  std::vector<Level> levels;
  for (int g = 0; g < 5; ++g) levels.emplace_back("arm = " + std::to_string(g + 1), std::to_string(g + 1));
  std::vector<LevelRecord> records;
  for (int g = 0; g < 5; ++g) {
    levels[g].bind(g);
    records.push_back(levels[g].record);
  }
  Report report;
  ProcState s = base_state(report.manager);
  s.survival_layout = 2;
  s.plot_cl = 0;
  s.results = &hand.results;
  s.npmle_instance = &hand.inst;
  s.group_levels = records.data();
  s.n_groups = 5;
  s.n_test = 1;
  write_survival_plots(&s);
  std::vector<std::string> svgs = svgs_of(report.finish());
  ASSERT_EQ(svgs.size(), 2u) << "4 panels in the first lattice, 1 in the second";
  EXPECT_EQ(count_of(svgs[0], "class=\"panel-header\""), 4u);
  EXPECT_EQ(count_of(svgs[1], "class=\"panel-header\""), 1u);
  for (const char* header : {">arm = 1</text>", ">arm = 4</text>"}) EXPECT_NE(svgs[0].find(header), std::string::npos);
  EXPECT_NE(svgs[1].find(">arm = 5</text>"), std::string::npos);
  EXPECT_EQ(count_of(svgs[0], "class=\"survival-curve\""), 4u);
  // Unbounded tails: no MAXTIME from right ends, the last left ends (8 for group 5).
  EXPECT_DOUBLE_EQ(s.maxtime, 1.1 * 8);
}

TEST(SurvivalGraphs, MaxTimeKeptAndLogLogWithoutPositiveMaxTimeStaysFinite) {
  censurv_test::TestHost host;
  for (double maxtime : {-5.0, 0.0}) {
    HandGroups hand(1, 9.0);
    // The curve reaches survival 0 at its last right end.
    Report report;
    ProcState s = base_state(report.manager);
    s.plot_survival = 0;
    s.plot_logsurv = 1;
    s.plot_loglogs = 1;
    s.maxtime = maxtime;
    s.results = &hand.results;
    s.npmle_instance = &hand.inst;
    write_survival_plots(&s);
    EXPECT_EQ(s.maxtime, maxtime) << "a given MAXTIME is kept";
    std::vector<std::string> svgs = svgs_of(report.finish());
    ASSERT_EQ(svgs.size(), 2u);
    for (const std::string& svg : svgs) {
      expect_finite_numbers(svg);
      EXPECT_EQ(count_of(svg, "class=\"curve\""), 1u);
    }
  }
  // Not given: the first graph sets it; a later BY group keeps it.
  Report report;
  HandGroups first(1, 9.0), later(1, 30.0);
  ProcState s = base_state(report.manager);
  s.results = &first.results;
  s.npmle_instance = &first.inst;
  write_survival_plots(&s);
  EXPECT_DOUBLE_EQ(s.maxtime, 1.1 * 9);
  s.results = &later.results;
  s.npmle_instance = &later.inst;
  write_survival_plots(&s);
  EXPECT_DOUBLE_EQ(s.maxtime, 1.1 * 9);
  report.finish();
}

TEST(SurvivalGraphs, NoCurveLeavesMaxTimeUnset) {
  censurv_test::TestHost host;
  HandGroups hand(1);
  hand.estimates[0].m = 0;
  Report report;
  ProcState s = base_state(report.manager);
  s.results = &hand.results;
  s.npmle_instance = &hand.inst;
  EXPECT_EQ(write_survival_plots(&s), 0);
  EXPECT_TRUE(is_host_missing(s.maxtime));
  EXPECT_TRUE(svgs_of(report.finish()).empty());
}

// The x pixel of a tick of the time axis, read from its label.
double tick_x(const std::string& svg, const std::string& label) {
  const std::regex tick("<text text-anchor=\"middle\" x=\"([-0-9.]+)\" y=\"[-0-9.]+\">" + label + "</text>");
  std::smatch m;
  return std::regex_search(svg, m, tick) ? std::stod(m[1]) : NAN;
}

// The largest x of the points of the paths of a class.
double largest_path_x(const std::string& svg, const std::string& cls) {
  const std::regex path("class=\"" + cls + "\"[^>]* d=\"([^\"]*)\"");
  static const std::regex point(R"([MLZ ]([-0-9.]+),([-0-9.]+))");
  double most = -INFINITY;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), point); p != std::sregex_iterator(); ++p)
      most = std::max(most, std::stod((*p)[1]));
  }
  return most;
}

TEST(SurvivalGraphs, UnboundedLastIntervalEndsTheCurveAtItsLeftEnd) {
  // Intervals (1, 2] with p .5 and (4, inf) with p .5: the estimate is 1
  // before 1, .5 from 2 to 4, and not known beyond 4 except that it lies
  // under .5. The drawing ends at time 4: no box or line runs on to MAXTIME
  // (4.4) as if the curve went down to 0 there.
  censurv_test::TestHost host;
  HandGroups hand(1);
  Report report;
  ProcState s = base_state(report.manager);
  s.plot_cl = 0;
  s.results = &hand.results;
  s.npmle_instance = &hand.inst;
  write_survival_plots(&s);
  const std::string html = report.finish();
  std::vector<std::string> svgs = svgs_of(html);
  ASSERT_EQ(svgs.size(), 1u);
  const double x4 = tick_x(svgs[0], "4");
  ASSERT_TRUE(std::isfinite(x4)) << svgs[0];
  EXPECT_LE(largest_path_x(svgs[0], "npmle-box"), x4 + 0.05);
  EXPECT_NEAR(largest_path_x(svgs[0], "curve"), x4, 0.05);
  EXPECT_LE(largest_path_x(svgs[0], "connector"), x4 + 0.05);
  // One box, over (1, 2]; the listing says so.
  EXPECT_EQ(count_of(svgs[0], "Z"), 1u);
  EXPECT_NE(report.listing.str().find("1 panel, 1 curve, 1 interval box "), std::string::npos) << report.listing.str();
}

TEST(SurvivalGraphs, IndividualLayoutNamesTheStratumOfEachGraph) {
  struct Case {
    int16_t variables;                  // STRATA variables
    const char* legend;                 // the one variable's name, or none
    std::vector<std::string> expected;  // the subtitle of each graph
  };
  const Case cases[] = {
      {1, "clinic", {"clinic = North", "clinic = South"}},
      {2, nullptr, {"clinic = North arm = 1", "clinic = South arm = 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variables);
    censurv_test::TestHost host;
    HandGroups hand(2);
    for (int k = 0; k < 2; ++k) hand.estimates[k].stratum = k, hand.estimates[k].group = 0;
    hand.results.strata = 2;
    hand.results.groups = 1;
    hand.inst.settings.design_kind = DESIGN_STRATA;
    hand.inst.settings.compared_count = 2;
    hand.inst.settings.pooled_count = 2;
    Level levels[2] = {{c.variables == 1 ? "clinic = North" : "clinic = North arm = 1", "North"},
                       {c.variables == 1 ? "clinic = South" : "clinic = South arm = 2", "South"}};
    if (c.variables == 2) levels[0].value = "North 1", levels[1].value = "South 2";
    levels[0].bind(0);
    levels[1].bind(1);
    LevelRecord records[2] = {levels[0].record, levels[1].record};
    Report report;
    ProcState s = base_state(report.manager);
    s.plot_cl = 0;
    s.survival_layout = 0;  // individual
    s.results = &hand.results;
    s.npmle_instance = &hand.inst;
    s.strata_levels = records;
    s.n_strata_levels = 2;
    s.n_strata = c.variables;
    HostVarInfo clinic{};
    std::strcpy(clinic.name, "clinic");
    clinic.name_length = 6;
    HostVarInfo* infos[1] = {&clinic};
    if (c.legend != nullptr) s.strata_info = infos;
    write_survival_plots(&s);
    const std::string html = report.finish();
    std::vector<std::string> svgs = svgs_of(html);
    ASSERT_EQ(svgs.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
      // Under the plot's title in the drawing, and in the figure's caption
      // and the listing, so that the graphs can be told apart.
      EXPECT_NE(svgs[g].find(">" + c.expected[g] + "</text>"), std::string::npos) << svgs[g].substr(0, 600);
      EXPECT_EQ(svgs[1 - g].find(">" + c.expected[g] + "</text>"), std::string::npos);
      const std::string caption = ": " + c.expected[g];
      EXPECT_NE(html.find(caption + "<"), std::string::npos);
      EXPECT_NE(report.listing.str().find(caption + "\n"), std::string::npos) << report.listing.str();
    }
  }
}

}  // namespace
