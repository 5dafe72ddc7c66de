// The callbacks and the log summary of the multiple-comparison reports on a
// stand-in instance, and the results handed back by pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "hostif/output_objects.h"
#include "support/multcomp/adjustment_request.h"
#include "support/multcomp/mcadj_reports.h"
#include "hostif/missing_value.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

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
      case ADJ_ATTR_SAMPLES:
        *static_cast<double*>(out) = f->samples;
        return 0;
      case ADJ_ATTR_SETTINGS:
        *static_cast<const AdjSettings**>(out) = &f->settings;
        return 0;
      case ADJ_ATTR_SIM_RESULTS:
        *static_cast<const AdjSimResults**>(out) = &f->sim;
        return 0;
      case ADJ_ATTR_RESULTS:
        *static_cast<int32_t*>(out) = f->results;
        return 0;
      case ADJ_ATTR_EXACT:
        *static_cast<int32_t*>(out) = f->exact;
        return 0;
      case ADJ_ATTR_KIND:
        *static_cast<int32_t*>(out) = f->settings.family;
        return 0;
      case ADJ_ATTR_SIDE:
        *static_cast<uint8_t*>(out) = 'B';
        return 0;
      case ADJ_ATTR_EPS:
        *static_cast<double*>(out) = f->settings.eps;
        return 0;
      case ADJ_ATTR_ACC:
        *static_cast<double*>(out) = f->settings.acc;
        return 0;
      case ADJ_ATTR_CORRELATION:
        *static_cast<int32_t*>(out) = 0;
        return 0;
      case ADJ_ATTR_CONTROL_VARIATE:
        *static_cast<int32_t*>(out) = 0;
        return 0;
      case ADJ_ATTR_SUBSETS:
        *static_cast<const void**>(out) = nullptr;
        return 0;
      default:
        return -1;
    }
  }
  FakeInstance() { pub.get_attribute = get; }
};

TEST(ProgressCallback, ClockTextsAndLimits) {
  censurv_test::TestHost host;
  struct Case {
    double elapsed, done, total;
    const char* elapsed_text;  // null: no message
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
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.results_ptr[k], std::min(1.0, 3 * std::erfc(d[k] / 2)), 1e-12);
}

// Output objects of the test's own: a manager that hands out a new object
// for every create, and records every message each object receives; the
// message `fail_key` to a made object fails once with `fail_status`.
struct FakeOutput {
  struct Object {
    const ObjectClass* cls;
    FakeOutput* owner;
    std::vector<int32_t> received;
  };
  ObjectClass cls{};
  std::vector<ObjectMessageEntry> entries;
  ObjectMessageEntry* bucket = nullptr;
  Object manager{&cls, this, {}};
  std::vector<std::unique_ptr<Object>> made;
  int32_t fail_key = 0, fail_status = 0;
  bool failed_once = false;

  static int handle(void* object, void* data, int32_t, int32_t count, ObjectProperty* props) {
    auto* o = static_cast<Object*>(object);
    FakeOutput* f = o->owner;
    const auto key = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    o->received.push_back(key);
    if (o != &f->manager && key == f->fail_key && !f->failed_once) {
      f->failed_once = true;
      return f->fail_status;
    }
    if (key == MSG_CREATE_OBJECT || key == MSG_BIND_TEMPLATE) {
      f->made.push_back(std::make_unique<Object>(Object{&f->cls, f, {}}));
      for (int32_t i = 0; i < count; ++i)
        if (props[i].type == OBJ_TYPE_OBJECT && prop_get_pointer(props[i]) == nullptr) {
          prop_set_pointer(props[i], f->made.back().get());
          break;
        }
    }
    return 0;
  }
  FakeOutput() {
    const int32_t keys[] = {MSG_CREATE_OBJECT, MSG_ADD_ITEM,       MSG_END_COLUMNS,   MSG_CLOSE_DATA,
                            MSG_ADD_ROW,       MSG_DECLARE_COLUMN, MSG_BIND_TEMPLATE, MSG_EMIT};
    entries.resize(std::size(keys));
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
      entries[i].data = reinterpret_cast<void*>(static_cast<intptr_t>(keys[i]));
      entries[i].handler = {handle, 0};
      entries[i].key = keys[i];
    }
    bucket = entries.data();
    cls.buckets = &bucket;
    cls.mask = 0;
  }
};

// The runtime's step exit and status report, recorded.
struct ExitLog {
  static inline std::vector<int> exits, reports;
  static int step_exit(int code, int) { return exits.push_back(code), 0; }
  static void report(int, int status) { reports.push_back(status); }
};

TEST(SimTables, FailedOutputPassesTheHostStatusAndStopsTheTable) {
  // The first column of SimResults (or the first item of SimDetails) fails
  // with a status of the host's: the step ends with that status, not with
  // 120, and the failed object is sent nothing more (no further columns,
  // rows, close or emit), while the other report is still written.
  struct Case {
    int32_t fail_key;
    size_t failed_object;  // index among the objects made: 0 SimDetails, 1 SimResults
  };
  for (const Case& c : {Case{MSG_DECLARE_COLUMN, 1}, Case{MSG_ADD_ITEM, 0}}) {
    censurv_test::TestHost host;
    glue_test::TableSwap<RuntimeServices> runtime(HOST_TABLE_RUNTIME);
    runtime->step_exit = ExitLog::step_exit;
    runtime->report_status = ExitLog::report;
    ExitLog::exits.clear();
    ExitLog::reports.clear();
    FakeInstance f;
    AdjustmentRequest r{};
    f.settings.family = ADJ_FAMILY_ALL_PAIRS;
    f.settings.alpha = 0.05;
    f.settings.eps = 0.01;
    f.settings.item12 = ordinary_missing();
    f.settings.request = &r;
    f.results = 1;
    f.methods.assign(7, AdjSimEstimate{});
    f.sim.sample_size = 1000;
    f.sim.methods = f.methods.data();
    FakeOutput out;
    out.fail_key = c.fail_key;
    out.fail_status = -0x1234;
    mcadj_write_sim_tables(&f.pub, &out.manager);
    ASSERT_TRUE(out.failed_once);
    EXPECT_EQ(ExitLog::exits, std::vector<int>{-0x1234});
    EXPECT_EQ(ExitLog::reports, std::vector<int>{-0x1234});
    ASSERT_GT(out.made.size(), c.failed_object);
    EXPECT_EQ(out.made[c.failed_object]->received, std::vector<int32_t>{c.fail_key})
        << "the failed object got messages after its failure";
    // The other report went through to its close.
    const size_t other = 1 - c.failed_object;
    ASSERT_GT(out.made.size(), other);
    EXPECT_EQ(out.made[other]->received.back(), MSG_CLOSE_DATA);
  }
}

}  // namespace
