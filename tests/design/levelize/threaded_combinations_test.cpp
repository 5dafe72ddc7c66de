// The threaded combination pass: levels, their counts and every effect's
// combination table must be those of the single-threaded pass, whatever the
// number of workers and the size of their buffers; a failing combination
// worker ends with the design-library messages and the tables of a pass on
// the reading thread.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "design/levelize/levelize_engine.h"
#include "design/levelize/levelize_threads.h"
#include "hostif/services/runtime_services.h"
#include "tests/design/design_fixture.h"
#include "tests/design/effect_statement.h"
#include "tests/design/written_effects.h"

using design_test::DesignWorld;
using design_test::EffectList;
using design_test::EffectStatement;
using design_test::ScopedOption;
using design_test::WrittenEffect;

namespace {

// n rows: g character (6 values and blanks), s numeric under 4.1 (raw
// values that share formatted texts, and missing values), h 1..4, x
// continuous (sometimes missing), f a frequency (0, 0.5, 1..3).
std::string data(int n) {
  std::ostringstream out;
  out << "g,s,h,x,f\n";
  const char* gs[] = {"red", "green", "blue", "cyan", "  pad", "x", ""};
  uint32_t state = 12345;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int r = 0; r < n; ++r) {
    const uint32_t a = next(), b = next(), c = next();
    out << gs[a % 7] << ",";
    if (b % 17 == 0) out << ".";
    else out << (b % 9) * 0.25 + 0.01 * (c % 3);
    out << "," << 1 + c % 4 << ",";
    if (a % 23 == 0) out << ".";
    else out << (c % 100) / 10.0;
    out << "," << (b % 11 == 0 ? 0.5 : static_cast<double>(a % 4)) << "\n";
  }
  return out.str();
}
const char* kMeta = R"({"columns": {"s": {"type": "num", "format": "4.1"}}})";

enum Design { PLAIN, KEEP_MISSING, MULTIMEMBER };

struct Result {
  std::vector<std::vector<std::string>> levels;    // per CLASS variable
  std::vector<int32_t> combination_counts;         // per effect
  std::vector<std::vector<int32_t>> combinations;  // per effect, its table
  int32_t threaded = 0;
  int32_t status = 0;
  bool operator==(const Result& o) const {
    return levels == o.levels && combination_counts == o.combination_counts && combinations == o.combinations;
  }
};

// Threads started for each routine (the kernel's create_thread wrapped).
ExtensionKernelOps g_counting_ops;
const ExtensionKernelOps* g_real_ops = nullptr;
std::atomic<int> g_levelize_threads{0}, g_combination_threads{0};
bool g_fail_combinations = false;
int failing_worker(void* argument) {
  auto* s = static_cast<WorkerSlot*>(argument);
  s->failure = WORKER_FAIL_NO_MEMORY;
  s->error->ops->set(s->error);
  return 0;
}
KernelThread* counting_create_thread(ExtensionKernel* k, const ThreadRequest* request, int a, int b) {
  ThreadRequest r = *request;
  if (r.routine == levelize_worker_main) ++g_levelize_threads;
  if (r.routine == levelize_worker) {
    ++g_combination_threads;
    if (g_fail_combinations) r.routine = failing_worker;
  }
  return g_real_ops->create_thread(k, &r, a, b);
}

// The session's memory figure, replaced for a test.
int64_t g_figure = 0;
int64_t test_figure() { return g_figure; }

Result run(const std::string& csv, Design design, int cpus, int64_t figure) {
  ScopedOption on("THREADS", cpus > 0 ? "1" : "0");
  ScopedOption count("CPUCOUNT", std::to_string(cpus > 0 ? cpus : 1));
  halvex::macro_set("_testthreadzlev", cpus > 0 ? "1" : "");
  RuntimeServices runtime = *static_cast<const RuntimeServices*>(g_host->services[HOST_TABLE_RUNTIME]);
  void* saved_runtime = g_host->services[HOST_TABLE_RUNTIME];
  if (figure > 0) {
    g_figure = figure;
    runtime.memory_figure = test_figure;
    g_host->services[HOST_TABLE_RUNTIME] = &runtime;
  }
  DesignWorld w(csv, kMeta);
  w.list({"g", "s", "h"}, {"x"});
  w.design().class_width_rule = -1;
  EffectStatement m("M", 1, {w.number("g"), w.number("h")});
  std::vector<WrittenEffect> effects = {{{0}, {}, {}}, {{0, 1}, {}, {}}, {{2}, {0}, {}}, {{1, 2}, {}, {0}}};
  if (design == MULTIMEMBER) {
    w.head()->next = &m.node;
    effects.push_back({{design_test::effect_statement_code(0), 1}, {}, {}});
  }
  EffectList list(w.head(), effects);
  Result r;
  EXPECT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  ModelDesign& d = w.design();
  w.frequency("f");
  d.class_vars[0].order = ORDER_FREQ;  // the counts decide the order of g
  if (design == KEEP_MISSING) {
    d.flags2 |= DESIGN2_KEEP_MISSING;
    d.class_vars[0].missing_level = 1;
  }
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  halvex::macro_set("_testthreadzlev", "");
  g_host->services[HOST_TABLE_RUNTIME] = saved_runtime;
  for (int i = 0; i < d.class_count; ++i) r.levels.push_back(w.levels(i));
  for (int e = 0; e < d.effect_count; ++e) {
    const DesignEffect& eff = d.effects[e];
    r.combination_counts.push_back(eff.combination_count);
    r.combinations.emplace_back();
    if (eff.combinations != nullptr)
      r.combinations.back().assign(eff.combinations, eff.combinations + eff.combination_count * eff.class_count);
  }
  r.threaded = w.context().threaded;
  r.status = d.status;
  w.head()->next = nullptr;
  return r;
}

struct CountingKernel {
  ExtensionKernel kernel{};
  ExtensionKernel* saved = nullptr;
  CountingKernel() {
    g_real_ops = g_kernel->ops;
    g_counting_ops = *g_real_ops;
    g_counting_ops.create_thread = counting_create_thread;
    kernel.ops = &g_counting_ops;
    saved = g_kernel;
    g_kernel = &kernel;
    g_levelize_threads = g_combination_threads = 0;
  }
  ~CountingKernel() {
    g_kernel = saved;
    g_fail_combinations = false;
  }
};

TEST(ThreadedCombinations, EqualTheSingleThreadedPass) {
  censurv_test::TestHost host;
  CountingKernel counting;
  for (int n : {60, 1500}) {
    const std::string csv = data(n);
    for (Design design : {PLAIN, KEEP_MISSING, MULTIMEMBER}) {
      const Result one = run(csv, design, 0, 0);
      ASSERT_EQ(one.threaded, 0);
      ASSERT_GE(one.combination_counts.size(), 4u);
      EXPECT_GT(one.combination_counts[2], 4);  // g*s has combinations to find
      // 2, 4 and 32 workers; buffers of the default size and of a few rows
      // (a memory figure of 40) and of one row (a figure of 1).
      for (int cpus : {1, 2, 16}) {
        for (int64_t figure : {int64_t{0}, int64_t{40}, int64_t{1}}) {
          SCOPED_TRACE(::testing::Message()
                       << "rows " << n << ", design " << design << ", workers " << 2 * cpus << ", figure " << figure);
          g_levelize_threads = g_combination_threads = 0;
          const Result many = run(csv, design, cpus, figure);
          EXPECT_EQ(many.threaded, 1);
          EXPECT_EQ(g_levelize_threads.load(), 2 * cpus);
          EXPECT_EQ(g_combination_threads.load(), 2 * cpus);  // the combinations were found on the workers
          EXPECT_TRUE(many == one);
          EXPECT_EQ(many.levels, one.levels);
          EXPECT_EQ(many.combinations, one.combinations);
          EXPECT_EQ(many.status, 0);
        }
      }
    }
  }
}

TEST(ThreadedCombinations, FailingWorkerEndsWithMessagesAndCompleteTables) {
  censurv_test::TestHost host;
  const std::string csv = data(400);
  const Result expected = run(csv, PLAIN, 0, 0);
  CountingKernel counting;
  g_fail_combinations = true;
  host.take_log();
  const Result got = run(csv, PLAIN, 2, 0);
  const std::string log = host.take_log();
  EXPECT_NE(log.find("An error occurred in a worker thread of the levelization."), std::string::npos) << log;
  EXPECT_NE(log.find("A worker thread of the levelization ran out of memory."), std::string::npos) << log;
  EXPECT_EQ(g_combination_threads.load(), 4);
  EXPECT_EQ(got.status, 1012);
  EXPECT_EQ(got.threaded, 0);  // later passes stay on the reading thread
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(got.combinations, expected.combinations);
}

}  // namespace
