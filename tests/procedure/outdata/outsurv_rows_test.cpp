// OUTSURV= rows through the host's output-data-set writer: the survival
// estimates against the cosmesis reference, the confidence limits under
// every transform against the textbook formulas, and a data set that cannot
// be written.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/procedure/driver_fixture.h"
#include "host/data/data_set.h"
#include "procedure/outdata/confidence_limits.h"
#include "procedure/outdata/output_rows.h"
#include "support/host/host_access_data.h"
#include "tests/common/csv_columns.h"

namespace driver_test {
namespace {

namespace fs = std::filesystem;

// An OUTSURV= data set declared as the statements declare it (no BOOT):
// the TEST variable, then the numeric columns and ConfType.
struct Outsurv {
  HostDataSet ds;
  double cells[OUTSURV_CELLS] = {};
  char conftype[OUTDATA_TEXT_CELL_BYTES] = {};
  char test_value[8] = {};
  char* test_values[1] = {test_value};
  Outsurv(Step& step, const std::string& path) {
    ds.output = true;
    ds.path = path;
    ds.display_name = "WORK.OUTSURV";
    HostDataSetWriter* w = nullptr;
    EXPECT_EQ(host_writer_create(&ds, 1 + 9, 32, &w), 0);
    host_writer_add_column(w, &step.treatment, 0, test_value, 7, 0, 0);
    const std::pair<const char*, int> cols[] = {{"LeftBoundary", OUTSURV_LEFT},  {"RightBoundary", OUTSURV_RIGHT},
                                                {"SurvProb", OUTSURV_SURV},      {"FailProb", OUTSURV_FAIL},
                                                {"IMStderr", OUTSURV_IM_STDERR}, {"LagrangeMult", OUTSURV_LAGRANGE},
                                                {"SurvProb_LCL", OUTSURV_LCL},   {"SurvProb_UCL", OUTSURV_UCL}};
    for (auto& [name, cell] : cols) {
      HostColumnDesc d;
      host_column_desc_init(&d);
      d.name = name, d.name_length = static_cast<int32_t>(std::strlen(name));
      host_writer_add_column(w, &d, 0, &cells[cell], 8, 0, 0);
    }
    HostColumnDesc d;
    host_column_desc_init(&d);
    d.name = "ConfType", d.name_length = 8, d.type = HOST_VAR_CHARACTER, d.length = 8;
    host_writer_add_column(w, &d, 0, conftype, 8, 0, 0);
    host_writer_columns_end(w);
    step.s.outsurv = &ds;
    step.s.outsurv_writer = w;
    step.s.outsurv_cells = cells;
    step.s.conftype_cell = conftype;
    step.s.outsurv_test_values = test_values;
  }
  // A data set the test did not finish is dropped with its writer.
  ~Outsurv() {
    std::string error;
    halvex::writer_finish(&ds, false, &error);
  }
  // Commits the data set; its columns by name, each a list of field texts.
  std::map<std::string, std::vector<std::string>> finish(bool commit = true) {
    std::string error;
    halvex::writer_finish(&ds, commit, &error);
    return censurv_test::read_csv_columns(ds.path);
  }
};

std::string temp_path(const std::string& name) { return (fs::temp_directory_path() / name).string(); }

TEST(OutsurvRows, CosmesisRadSurvivalMatchesReference) {
  Step step(0);
  std::string path = temp_path("driver_outsurv_rad.csv");
  Outsurv out(step, path);
  step.load(cosmesis(0));
  ASSERT_EQ(run_estimation(&step.s), 0);
  auto cols = out.finish();
  ASSERT_FALSE(cols["SurvProb"].empty());
  // Reference rows (left, right, survival) of the positive-mass intervals.
  const double ref[][3] = {
      {4, 5, 0.953653226007},   {6, 7, 0.920289855072},   {7, 8, 0.831622487010},   {11, 12, 0.760869565217},
      {24, 25, 0.668223728632}, {33, 34, 0.586437963730}, {38, 40, 0.465558136376}, {46, 48, 0.0}};
  size_t matched = 0;
  for (size_t r = 0; r < cols["SurvProb"].size(); ++r) {
    double l = std::stod(cols["LeftBoundary"][r]), rt = std::stod(cols["RightBoundary"][r]);
    for (auto& row : ref)
      if (std::fabs(l - row[0]) < 1e-9 && std::fabs(rt - row[1]) < 1e-9) {
        EXPECT_NEAR(std::stod(cols["SurvProb"][r]), row[2], 1e-7) << "(" << row[0] << "," << row[1] << "]";
        ++matched;
      }
    EXPECT_EQ(cols["ConfType"][r], "LOGLOG");
  }
  EXPECT_EQ(matched, 8u);
  std::remove(path.c_str());
}

// The limits written for each transform against the textbook formulas,
// computed here from the SurvProb and IMStderr cells of the same row.
TEST(OutsurvRows, LimitsFollowTheTextbookFormulas) {
  Step step(0);
  step.load(cosmesis(0));
  std::string path = temp_path("driver_outsurv_ci.csv");
  {
    Outsurv first(step, path);
    ASSERT_EQ(run_estimation(&step.s), 0);
    first.finish(false);
  }
  const SampleEstimate* c = &step.s.results->estimates[0];
  const double z = step.s.z_alpha;
  for (int t = CONFTYPE_LINEAR; t <= CONFTYPE_LOGIT; ++t) {
    step.s.conftype = t;
    Outsurv out(step, path);
    ASSERT_EQ(write_outsurv_rows(&step.s, c), 0);
    auto cols = out.finish();
    size_t checked = 0;
    for (size_t r = 0; r < cols["SurvProb"].size(); ++r) {
      if (cols["SurvProb_LCL"][r].empty()) continue;  // missing where the transform is undefined
      double S = std::stod(cols["SurvProb"][r]), se = std::stod(cols["IMStderr"][r]);
      double lo = std::stod(cols["SurvProb_LCL"][r]), hi = std::stod(cols["SurvProb_UCL"][r]);
      double w = z * se, el = 0, eh = 0;
      switch (t) {
        case CONFTYPE_LINEAR:
          el = std::max(0.0, S - w), eh = std::min(1.0, S + w);
          break;
        case CONFTYPE_ASINSQRT: {
          double a = std::asin(std::sqrt(S)), d = 0.5 * w / std::sqrt(S * (1 - S));
          el = std::pow(std::sin(std::max(0.0, a - d)), 2);
          eh = a + d > M_PI / 2 ? 1 : std::pow(std::sin(a + d), 2);
          break;
        }
        case CONFTYPE_LOGLOG: {  // S^exp(∓ w / (S log S)) with the exponent taken on -log(-log S)
          double theta = std::exp(w / (S * std::log(S)));
          el = std::pow(S, 1 / theta), eh = std::pow(S, theta);
          break;
        }
        case CONFTYPE_LOG:
          el = S * std::exp(-w / S), eh = std::min(1.0, S * std::exp(w / S));
          break;
        case CONFTYPE_LOGIT: {
          double L = std::log(S / (1 - S)), d = w / (S * (1 - S));
          el = 1 / (1 + std::exp(-(L - d))), eh = 1 / (1 + std::exp(-(L + d)));
          break;
        }
      }
      EXPECT_NEAR(lo, el, 1e-12) << "transform " << t << " row " << r;
      EXPECT_NEAR(hi, eh, 1e-12) << "transform " << t << " row " << r;
      ++checked;
    }
    EXPECT_GT(checked, 5u) << "transform " << t;
  }
  std::remove(path.c_str());
}

// A data set that cannot be created: the failure is reported once, the
// step code is raised, and no file is left behind.
TEST(OutsurvRows, UnwritableDataSetLeavesNoFile) {
  Step step(0);
  std::string path = temp_path("no_such_driver_dir/outsurv.csv");
  Outsurv out(step, path);
  step.load(cosmesis(0));
  EXPECT_EQ(run_estimation(&step.s), 0);  // the estimation itself went well
  EXPECT_GE(step.s.step_rc, STEP_RC_ERROR);
  std::string log = step.host.take_log();
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  out.finish();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
  // The tables are still shown.
  EXPECT_EQ(step.tables("ProbabilityEstimates").size(), 1u);
}

}  // namespace
}  // namespace driver_test
