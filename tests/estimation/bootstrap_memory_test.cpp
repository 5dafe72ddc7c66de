// The bootstrap when threads or memory run short: with fewer threads than
// CPUCOUNT asks for (the system refuses the rest) the resamples are still
// those drawn in order, computed in the test (bootstrap_reference.h), and a
// NOTE says how many threads run; a resample whose lane runs out of memory
// on a worker (its sort-tree insert refused) runs again on the calling
// thread with the same result; an allocation that throws on a worker ends
// the bootstrap with "Insufficient memory", never the process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "host/core/extension_kernel_impl.h"
#include "host/core/session.h"
#include "bootstrap_reference.h"

namespace npmle_test {
namespace {

using bootstrap_test::exact_obs;
using bootstrap_test::kSmall;
using bootstrap_test::reference_resamples;

constexpr int32_t kResamples = 150;  // jobs of 64, 64 and 22 with the smallest batch bytes
constexpr int32_t kSeed = 77;

void bootstrap_settings(NpmleSettings* s) {
  s->imputation_on = 0;
  s->bootstrap_on = 1;
  s->bootstrap_resamples = kResamples;
  s->bootstrap_seed = kSeed;
}

// Every variance and percentile bound is the one of the resamples the
// reference generator draws (K = 5 for 150 resamples).
void expect_reference_bootstrap(const SampleEstimate& e) {
  const auto S = reference_resamples(kSmall, kResamples, kSeed);
  ASSERT_EQ(e.m, 9);
  ASSERT_EQ(e.boot_succeeded, kResamples);
  ASSERT_NE(e.boot_var, nullptr);
  for (int j = 0; j < e.m; ++j) {
    double mean = 0, ss = 0;
    for (const auto& s : S) mean += s[j] / kResamples;
    for (const auto& s : S) ss += (s[j] - mean) * (s[j] - mean);
    EXPECT_NEAR(e.boot_var[j], ss / (kResamples - 1), 1e-13) << "interval " << j;
    std::vector<double> v;
    for (const auto& s : S) v.push_back(s[j]);
    std::sort(v.begin(), v.end());
    EXPECT_NEAR(e.boot_extra1[j], v[4], 1e-13) << j;
    EXPECT_NEAR(e.boot_extra2[j], v[kResamples - 5], 1e-13) << j;
  }
}

// Runs with CPUCOUNT and the smallest batch bytes, then puts both back.
class BootstrapMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    halvex::option_set("CPUCOUNT", "8");
    bootstrap_set_batch_bytes(1);
  }
  void TearDown() override {
    halvex::option_set("CPUCOUNT", "1");
    bootstrap_set_batch_bytes(0);
    unsetenv("VQROWSTORE_TEST_THREAD_LIMIT");
  }
};

TEST_F(BootstrapMemory, FewerThreadsThanAskedForGiveTheSameResamplesAndANote) {
  // limit: the worker threads the system lets the row store start.
  struct Case {
    const char* limit;
    const char* note;
  };
  for (const Case& c : {Case{"2", "The estimation runs on 3 of the 8 threads that CPUCOUNT= asks for"},
                        Case{"0", "The estimation runs on 1 of the 8 threads that CPUCOUNT= asks for"}}) {
    SCOPED_TRACE(c.limit);
    setenv("VQROWSTORE_TEST_THREAD_LIMIT", c.limit, 1);
    Fit fit(exact_obs(kSmall), bootstrap_settings);
    ASSERT_EQ(fit.estimate_rc, 0) << fit.journal();
    expect_reference_bootstrap(fit.est());
    const std::string j = fit.journal();
    EXPECT_NE(j.find(c.note), std::string::npos) << j;
    EXPECT_EQ(j.find(c.note), j.rfind(c.note)) << "once per instance: " << j;
    EXPECT_EQ(fit.worst(), SEV_NOTE);
  }
  // All threads started: no note.
  unsetenv("VQROWSTORE_TEST_THREAD_LIMIT");
  Fit fit(exact_obs(kSmall), bootstrap_settings);
  EXPECT_EQ(fit.journal().find("threads that CPUCOUNT"), std::string::npos) << fit.journal();
}

// A vqsorttree whose inserts on threads other than the test's fail as an
// insert that cannot allocate does: refused (null), or, as an extension
// that lets the allocation's exception out, std::bad_alloc.
enum class InsertFailure { kNone, kRefused, kThrown };
struct FailingTree {
  static inline VqSortTree* real = nullptr;
  static inline VqSortTree wrapped{};
  static inline std::thread::id main_thread;
  static inline InsertFailure failure = InsertFailure::kNone;
  static inline std::atomic<int> failed{0};
  static inline ExtensionKernelOps ops{};
  static inline ExtensionKernel kernel{};

  static void* insert(SortTree* tree, void* node) {
    if (failure != InsertFailure::kNone) {
      if (std::this_thread::get_id() != main_thread) {
        ++failed;
        if (failure == InsertFailure::kThrown) throw std::bad_alloc();
        return nullptr;
      }
      // The calling thread's lane goes slowly, so that it cannot take every
      // resample before the workers wake.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return real->insert(tree, node);
  }
  static void release(ExtensionHandle*) { real->base.release(&real->base); }
  static ExtensionHandle* load(ExtensionKernel*, const char16_t* name, size_t units, int flags) {
    ExtensionKernel* k = halvex::extension_kernel();
    ExtensionHandle* h = k->ops->load_extension(k, name, units, flags);
    if (h == nullptr || std::u16string(name, units) != u"vqsorttree") return h;
    real = reinterpret_cast<VqSortTree*>(h);
    wrapped = *real;
    wrapped.insert = insert;
    wrapped.base.release = release;
    return &wrapped.base;
  }
  // An instance like `base`'s (same rows and settings) whose vqsorttree is
  // the failing one.
  static NpmleInstance* instance_like(const Fit& base) {
    main_thread = std::this_thread::get_id();
    failed = 0;
    ops = *halvex::extension_kernel()->ops;
    ops.load_extension = load;
    kernel.ops = &ops;
    NpmleSettings s{};
    base.inst->get_settings(base.inst, &s);
    vqextent(&kernel);
    NpmleInstance* inst = base.ext->instance_create(&s);
    vqextent(halvex::extension_kernel());
    return inst;
  }
};

std::string journal_text(NpmleInstance* inst) {
  std::string out;
  for (auto& e : halvex::journal_entries(inst->journal)) {
    for (char16_t c : e.second) out += c < 128 ? char(c) : '?';
    out += '\n';
  }
  return out;
}

// The bootstrap of `base`'s rows estimated again while every worker's
// sort-tree insert fails as `kind` says: the instance (the caller destroys
// it), the estimate's code and the journal.
struct FailedInsertRun {
  NpmleInstance* inst = nullptr;
  int rc = -1;
  std::string journal;
};
FailedInsertRun estimate_with_failing_inserts(const Fit& base, InsertFailure kind) {
  FailedInsertRun run;
  FailingTree::failure = kind;
  run.inst = FailingTree::instance_like(base);
  if (run.inst != nullptr && run.inst->load_observations(run.inst) == 0)
    run.rc = run.inst->estimate(run.inst, run.inst->results);
  FailingTree::failure = InsertFailure::kNone;
  if (run.inst != nullptr) run.journal = journal_text(run.inst);
  return run;
}

TEST_F(BootstrapMemory, AResampleRefusedMemoryOnAWorkerRunsAgainOnTheCallingThread) {
  Fit base(exact_obs(kSmall), bootstrap_settings);
  ASSERT_EQ(base.estimate_rc, 0);
  const FailedInsertRun run = estimate_with_failing_inserts(base, InsertFailure::kRefused);
  NpmleInstance* inst = run.inst;
  ASSERT_NE(inst, nullptr);
  const int rc = run.rc;
  const std::string& j = run.journal;
  EXPECT_EQ(rc, 0) << j;
  EXPECT_GT(FailingTree::failed.load(), 0) << "no insert ran on a worker";
  expect_reference_bootstrap(inst->results->estimates[0]);
  EXPECT_EQ(j.find("Insufficient memory"), std::string::npos) << j;
  int32_t worst = -1;
  inst->get_status(inst, &worst);
  EXPECT_LT(worst, SEV_WARNING) << j;
  inst->destroy(inst);
}

TEST_F(BootstrapMemory, AnAllocationThatThrowsOnAWorkerEndsTheBootstrapWithInsufficientMemory) {
  Fit base(exact_obs(kSmall), bootstrap_settings);
  ASSERT_EQ(base.estimate_rc, 0);
  const FailedInsertRun run = estimate_with_failing_inserts(base, InsertFailure::kThrown);
  NpmleInstance* inst = run.inst;
  ASSERT_NE(inst, nullptr);
  const int rc = run.rc;
  const std::string& j = run.journal;
  // The estimate stands; the bootstrap of the sample is not computed.
  EXPECT_EQ(rc, 0) << j;
  EXPECT_GT(FailingTree::failed.load(), 0);
  EXPECT_EQ(inst->results->estimates[0].converged, 1);
  EXPECT_EQ(inst->results->estimates[0].boot_var, nullptr);
  EXPECT_NE(j.find("Insufficient memory for the interval-censored estimation."), std::string::npos) << j;
  int32_t worst = -1;
  inst->get_status(inst, &worst);
  EXPECT_EQ(worst, SEV_ERROR);
  inst->destroy(inst);
}

// NBOOT= near 2^31 keeps K = 0.025 NBOOT values at each end of every
// interval (0.8 GB an interval); FREQ= totals of 10^12 units need a sample
// row for each (4 TB): either is more memory than a machine has, and the
// bootstrap is refused before it starts, naming NBOOT= and at least the
// memory of those two parts alone.
int32_t g_huge_resamples = 0;
void huge_bootstrap_settings(NpmleSettings* s) {
  s->imputation_on = 0;
  s->bootstrap_on = 1;
  s->bootstrap_resamples = g_huge_resamples;
  s->bootstrap_seed = 5;
  s->max_iterations = 5000;
}

TEST_F(BootstrapMemory, ABootstrapLargerThanTheMemoryThereIsIsRefusedNamingNbootAndTheFigure) {
  struct Case {
    int32_t B;
    std::vector<Obs> rows;
    double least_mb;  // the percentile table or the unit rows alone (MB)
  };
  const std::vector<Obs> grid = grid_rows(12000);
  std::vector<Obs> heavy;  // five exact times of 2 * 10^11 units each
  for (int i = 0; i < 5; ++i) heavy.push_back(exact(i + 1, 0, 2e11));
  const double K = 53687091;  // max(0.025 (2^31 - 1), 5), truncated
  for (const Case& c : {Case{2147483647, grid, 0}, Case{200, heavy, 4.0 * 1e12 / (1024.0 * 1024)}}) {
    SCOPED_TRACE(c.B);
    g_huge_resamples = c.B;
    Fit fit(c.rows, huge_bootstrap_settings);
    ASSERT_EQ(fit.estimate_rc, 0) << fit.journal();
    const SampleEstimate& e = fit.est();
    ASSERT_EQ(e.converged, 1) << fit.journal();
    EXPECT_EQ(e.boot_var, nullptr);
    EXPECT_EQ(e.boot_succeeded, 0);
    const double least = c.least_mb > 0 ? c.least_mb : 8.0 * e.m * (2 * K + 1) / (1024.0 * 1024);
    const std::string j = fit.journal();
    const std::string head = "The bootstrap with NBOOT=" + std::to_string(c.B) + " of this sample's ";
    const size_t at = j.find(head);
    ASSERT_NE(at, std::string::npos) << j;
    // "... needs about <MB> MB of memory, more than the <MB> MB there are".
    const size_t about = j.find("needs about ", at);
    ASSERT_NE(about, std::string::npos) << j;
    const double need_mb = std::strtod(j.c_str() + about + 12, nullptr);
    EXPECT_GE(need_mb, least) << j;
    EXPECT_NE(j.find("the bootstrap standard errors are not computed.", at), std::string::npos) << j;
    EXPECT_EQ(fit.worst(), SEV_ERROR);
  }
}

// A bootstrap whose lanes fit in the memory there is only without the index
// lists of their refits' passes runs, and gives the results of a machine
// with memory to spare: a lane refused memory for the lists refits through
// the block passes. Weighed with the lists, it was refused up front as if
// it could not run at all. 30,000 observations at five exact times: the
// lanes' memory per sample row is all but the whole need.
void lean_bootstrap_settings(NpmleSettings* s) {
  s->imputation_on = 0;
  s->bootstrap_on = 1;
  s->bootstrap_resamples = 20;
  s->bootstrap_seed = 9;
}

TEST_F(BootstrapMemory, ABootstrapWhoseLanesFitWithoutTheirIndexListsRuns) {
  std::vector<Obs> rows;
  for (int i = 0; i < 30000; ++i) rows.push_back(exact(1 + i % 5));
  Fit whole(rows, lean_bootstrap_settings);
  ASSERT_EQ(whole.estimate_rc, 0) << whole.journal();
  const SampleEstimate& want = whole.est();
  ASSERT_NE(want.boot_var, nullptr) << whole.journal();
  // About 60 bytes a sample row without the lists (a lane's 48, the unit
  // and range rows' 12), over 200 with them.
  bootstrap_set_memory_there_is(100.0 * static_cast<double>(rows.size()));
  Fit lean(rows, lean_bootstrap_settings);
  bootstrap_set_memory_there_is(0);
  ASSERT_EQ(lean.estimate_rc, 0) << lean.journal();
  const SampleEstimate& got = lean.est();
  EXPECT_EQ(lean.journal().find("ERROR"), std::string::npos) << lean.journal();
  ASSERT_NE(got.boot_var, nullptr) << lean.journal();
  ASSERT_EQ(got.m, want.m);
  EXPECT_EQ(got.boot_succeeded, want.boot_succeeded);
  const size_t bytes = sizeof(double) * static_cast<size_t>(want.m);
  EXPECT_EQ(std::memcmp(got.boot_var, want.boot_var, bytes), 0);
  EXPECT_EQ(std::memcmp(got.boot_extra1, want.boot_extra1, bytes), 0);
  EXPECT_EQ(std::memcmp(got.boot_extra2, want.boot_extra2, bytes), 0);
}

}  // namespace
}  // namespace npmle_test
