// The callbacks and the log summary of the multiple-comparison reports on a
// stand-in instance, and the results handed back by pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "support/multcomp/adjustment_request.h"
#include "support/multcomp/mcadj_reports.h"
#include "support/portable/missing_value.h"
#include "tests/common/test_host.h"

namespace {

// An instance whose attributes are fixed fields.
struct FakeInstance {
  AdjInstance pub{};
  AdjSettings settings{};
  AdjSimResults sim{};
  std::vector<AdjSimEstimate> methods;
  double samples = 0;
  int32_t results = 0;
  int32_t exact = 1;
  static int get(AdjInstance* p, int32_t key, void* out, int) {
    auto* f = reinterpret_cast<FakeInstance*>(p);
    switch (key) {
      case ADJ_ATTR_SAMPLES: *static_cast<double*>(out) = f->samples; return 0;
      case ADJ_ATTR_SETTINGS: *static_cast<const AdjSettings**>(out) = &f->settings; return 0;
      case ADJ_ATTR_SIM_RESULTS: *static_cast<const AdjSimResults**>(out) = &f->sim; return 0;
      case ADJ_ATTR_RESULTS: *static_cast<int32_t*>(out) = f->results; return 0;
      case ADJ_ATTR_EXACT: *static_cast<int32_t*>(out) = f->exact; return 0;
      case ADJ_ATTR_KIND: *static_cast<int32_t*>(out) = f->settings.family; return 0;
      case ADJ_ATTR_SIDE: *static_cast<uint8_t*>(out) = 'B'; return 0;
      case ADJ_ATTR_EPS: *static_cast<double*>(out) = f->settings.eps; return 0;
      case ADJ_ATTR_ACC: *static_cast<double*>(out) = f->settings.acc; return 0;
      case ADJ_ATTR_CORRELATION: *static_cast<int32_t*>(out) = 0; return 0;
      case ADJ_ATTR_CONTROL_VARIATE: *static_cast<int32_t*>(out) = 0; return 0;
      case ADJ_ATTR_SUBSETS: *static_cast<const void**>(out) = nullptr; return 0;
      default: return -1;
    }
  }
  FakeInstance() { pub.get_attribute = get; }
};

TEST(ProgressCallback, ClockTextsAndLimits) {
  censurv_test::TestHost host;
  struct Case {
    double elapsed, done, total;
    const char* elapsed_text;    // null: no message
    const char* remaining_text;
  };
  const Case cases[] = {
      {3905, 100, 200, "1:05:05", "1:05:05"},
      {65, 50, 100, "0:01:05", "0:01:05"},
      {65, 1, 1e300, nullptr, nullptr},  // the time left does not fit
      {65, 0, 100, nullptr, nullptr},    // nothing done: no estimate
  };
  for (const Case& c : cases) {
    FakeInstance f;
    f.samples = c.total;
    host.take_log();
    EXPECT_EQ(mcadj_progress_callback(&f.pub, c.elapsed, c.done), 0);
    const std::string log = host.take_log();
    if (c.elapsed_text == nullptr) {
      EXPECT_EQ(log.find("simulation samples"), std::string::npos) << log;
      continue;
    }
    const std::string want = std::to_string(static_cast<int>(c.done)) + " of " +
                             std::to_string(static_cast<int>(c.total)) + " simulation samples done; elapsed time " +
                             c.elapsed_text + ", estimated time remaining " + c.remaining_text + ".";
    EXPECT_NE(log.find(want), std::string::npos) << log;
  }
}

TEST(SubsetStepCallback, ReportOffWritesNothing) {
  censurv_test::TestHost host;
  FakeInstance f;
  f.settings.stepdown_report = 0;
  EXPECT_EQ(mcadj_subset_step_callback(&f.pub), 1);
}

TEST(SimTables, LogSummaryWithoutOutputManager) {
  censurv_test::TestHost host;
  FakeInstance f;
  AdjustmentRequest r{};
  f.settings.text_mode = 1;
  f.settings.family = ADJ_FAMILY_ALL_PAIRS;
  f.settings.alpha = 0.05;
  f.settings.eps = 0.01;
  f.settings.acc = 0.005;
  f.settings.item12 = ordinary_missing();
  f.settings.request = &r;
  f.results = 1;
  f.methods.assign(7, AdjSimEstimate{});
  for (size_t k = 0; k < f.methods.size(); ++k) f.methods[k].quantile = 2.0 + 0.1 * k, f.methods[k].p = 0.05;
  f.sim.sample_size = 1000;
  f.sim.quantile = 2.3;
  f.sim.p = 0.05;
  f.sim.variance = 0.05 * 0.95 / 1000;
  f.sim.methods = f.methods.data();
  host.take_log();
  mcadj_write_sim_tables(&f.pub, nullptr);
  const std::string log = host.take_log();
  EXPECT_EQ(std::string(r.method_name, 12), "Tukey       ");
  for (const char* line : {"Test=MCA, Simulated p =   0.95 +-  0.005 (  99 %)", "Means are uncorrelated and balanced.",
                           "                            Exact", "   Simulated       2.3000 ( 0.0500)",
                           "          Tukey    2.1000 ( 0.0500)", "   Bonferroni      2.3000 ( 0.0500)",
                           "   T               2.2000 ( 0.0500)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(McadjRunResults, ByPointerResultsOutliveTheInstance) {
  censurv_test::TestHost host;
  const std::vector<double> V = {1, 0, 1, 0, 0, 1};
  const std::vector<double> U = {0.0, 1.0, 3.0};
  AdjustmentRequest r{};
  r.levels = 3;
  r.adjustment = ADJ_CODE_BONFERRONI;
  r.family = ADJ_FAMILY_ALL_PAIRS;
  r.covariance = V.data();
  r.scores = U.data();
  r.alpha = 0.05;
  r.item12 = ordinary_missing();
  r.item27 = 1.0;
  r.copy_results = 0;
  mcadj_run(&r);
  ASSERT_EQ(r.result_count, 3);
  ASSERT_NE(r.results_ptr, nullptr);
  const double d[3] = {1.0, 3.0, 2.0};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(r.results_ptr[k], std::min(1.0, 3 * std::erfc(d[k] / 2)), 1e-12);
}

}  // namespace
