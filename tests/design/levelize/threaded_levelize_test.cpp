// Threaded levelization: the levels, their order (by frequency, so the
// counts matter) and their raw values must equal those of the
// single-threaded pass over the same data; a failing worker falls back to
// the single-threaded pass with the design-library messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "design/levelize/levelize_engine.h"
#include "design/levelize/levelize_threads.h"
#include "tests/design/design_fixture.h"
#include "tests/design/written_effects.h"

using design_test::DesignWorld;
using design_test::ScopedOption;

namespace {

// 600 rows: g character with 7 values of unequal frequency, s numeric with
// values that share formatted texts under 4.1 (x.x5 rounds), f a frequency.
std::string data() {
  std::ostringstream out;
  out << "g,s,f\n";
  const char* gs[] = {"red", "green", "blue", "cyan", "  pad", "x", ""};
  for (int r = 0; r < 600; ++r) {
    const int k = (r % 13) % 7;  // 0..5 twice as often as 6
    out << gs[k] << "," << ((r % 11 == 0) ? std::string(".") : std::to_string((r % 9) * 0.25 + 0.01)) << ","
        << (r % 5) * 0.7 << "\n";
  }
  return out.str();
}
const char* kMeta = R"({"columns": {"s": {"type": "num", "format": "4.1"}}})";

struct Result {
  std::vector<std::string> g, s;
  std::vector<std::string> g_raw;
  std::vector<double> s_raw;
  int32_t threaded;
  int32_t status;
};

Result run(bool threads, int order) {
  ScopedOption on("THREADS", threads ? "1" : "0");
  ScopedOption cpus("CPUCOUNT", "2");
  halvex::macro_set("_testthreadzlev", "1");
  DesignWorld w(data(), kMeta);
  w.list({"g", "s"});
  w.design().class_width_rule = -1;
  EXPECT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.frequency("f");
  w.design().class_vars[0].order = order;
  w.design().class_vars[1].order = order;
  w.design().class_vars[0].missing_level = 1;  // blank g forms a level
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  halvex::macro_set("_testthreadzlev", "");
  Result r{w.levels(0), w.levels(1), {}, {}, w.context().threaded, w.design().status};
  const DesignVariable& g = w.design().class_vars[0];
  for (int k = 0; k < g.level_count; ++k) r.g_raw.emplace_back(g.raw[k].text, g.raw[k].length);
  const DesignVariable& s = w.design().class_vars[1];
  for (int k = 0; k < s.level_count; ++k) r.s_raw.push_back(s.raw[k].number);
  return r;
}

TEST(ThreadedLevelize, EqualsTheSingleThreadedPass) {
  censurv_test::TestHost host;
  for (int order : {ORDER_FREQ, ORDER_DATA, ORDER_INTERNAL, ORDER_FORMATTED}) {
    SCOPED_TRACE(static_cast<char>(order));
    const Result one = run(false, order);
    const Result many = run(true, order);
    EXPECT_EQ(one.threaded, 0);
    EXPECT_EQ(many.threaded, 1);
    EXPECT_EQ(many.g, one.g);
    EXPECT_EQ(many.s, one.s);
    EXPECT_EQ(many.g_raw, one.g_raw);
    ASSERT_EQ(many.s_raw.size(), one.s_raw.size());
    for (size_t k = 0; k < one.s_raw.size(); ++k)
      EXPECT_TRUE(many.s_raw[k] == one.s_raw[k] || (std::isnan(many.s_raw[k]) && std::isnan(one.s_raw[k]))) << k;
    EXPECT_EQ(many.status, 0);
    EXPECT_GE(one.g.size(), 6u);
  }
}

TEST(ThreadedLevelize, SwitchUnsetRunsSingleThreadedWhateverThreadsSays) {
  censurv_test::TestHost host;
  ScopedOption on("THREADS", "1");
  ScopedOption cpus("CPUCOUNT", "4");
  DesignWorld w("g\na\nb\n");
  w.list({"g"});
  w.design().class_width_rule = -1;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  EXPECT_EQ(w.context().threaded, 0);
  EXPECT_EQ(w.context().threads, nullptr);
  EXPECT_EQ(w.levels(0), (std::vector<std::string>{"a", "b"}));
}

// A kernel whose threads fail at once, as a worker out of memory does.
ExtensionKernelOps g_failing_ops;
const ExtensionKernelOps* g_real_ops = nullptr;
int failing_worker(void* argument) {
  auto* s = static_cast<WorkerSlot*>(argument);
  s->failure = WORKER_FAIL_NO_MEMORY;
  s->error->ops->set(s->error);
  return 0;
}
KernelThread* failing_create_thread(ExtensionKernel* k, const ThreadRequest* request, int a, int b) {
  ThreadRequest r = *request;
  r.routine = failing_worker;
  return g_real_ops->create_thread(k, &r, a, b);
}

TEST(ThreadedLevelize, WorkerFailureFallsBackWithMessages) {
  censurv_test::TestHost host;
  const Result expected = run(false, ORDER_FREQ);
  host.take_log();
  g_real_ops = g_kernel->ops;
  g_failing_ops = *g_real_ops;
  g_failing_ops.create_thread = failing_create_thread;
  ExtensionKernel failing{&g_failing_ops};
  ExtensionKernel* saved = g_kernel;
  g_kernel = &failing;
  const Result got = run(true, ORDER_FREQ);
  g_kernel = saved;
  const std::string log = host.take_log();
  EXPECT_NE(log.find("An error occurred in a worker thread of the levelization."), std::string::npos) << log;
  EXPECT_NE(log.find("A worker thread of the levelization ran out of memory."), std::string::npos) << log;
  EXPECT_EQ(got.status, 1012);
  EXPECT_EQ(got.threaded, 0);  // the rerun was single-threaded, and later passes stay so
  EXPECT_EQ(got.g, expected.g);
  EXPECT_EQ(got.s, expected.s);
}

// A work event whose reset also sets the worker's stop event: this is the
// order of things when the reader tears the threads down (stop set, work set
// again) while the worker is still busy with a buffer, and the worker then
// clears the work event on finishing it. The worker must still leave.
KernelEventOps g_stopping_ops;
KernelEvent* g_stop_target = nullptr;
struct StoppingEvent {
  KernelEvent base;
  KernelEvent* real;
};
KernelEvent* real_of(KernelEvent* e) { return reinterpret_cast<StoppingEvent*>(e)->real; }
void stopping_set(KernelEvent* e) { real_of(e)->ops->set(real_of(e)); }
void stopping_reset(KernelEvent* e) {
  real_of(e)->ops->reset(real_of(e));
  g_stop_target->ops->set(g_stop_target);
}
int stopping_wait(KernelEvent* e, int ms) { return real_of(e)->ops->wait(real_of(e), ms); }

TEST(ThreadedLevelize, WorkerLeavesWhenStoppedWhileBusy) {
  censurv_test::TestHost host;
  auto make_event = [] {
    const int initial = 0;
    return g_kernel->ops->create_event(g_kernel, &initial, 0, 0);
  };
  ModelDesign design{};
  LevelizeThreads threads{};
  ObservationBuffer buffer{};
  buffer.design = &design;  // no rows: the buffer routine has nothing to do
  WorkerSlot slot{};
  slot.buffer = &buffer;
  slot.owner = &threads;
  slot.error = make_event();
  slot.finished = make_event();
  slot.stop = make_event();
  g_stopping_ops = KernelEventOps{sizeof(KernelEventOps), nullptr, stopping_set, stopping_reset, stopping_wait};
  StoppingEvent work{{&g_stopping_ops}, make_event()};
  g_stop_target = slot.stop;
  slot.work = &work.base;
  work.base.ops->set(&work.base);  // one buffer handed over
  ThreadRequest request{levelize_worker_main, &slot, slot.finished, 0x80000000u};
  KernelThread* thread = g_kernel->ops->create_thread(g_kernel, &request, 0, 0);
  ASSERT_NE(thread, nullptr);
  const int ended = slot.finished->ops->wait(slot.finished, 5000);
  EXPECT_EQ(ended, 0) << "the worker kept waiting after the stop";
  if (ended != 0) work.real->ops->set(work.real);  // let a stuck worker see the stop
  thread->ops->release(thread);
  EXPECT_NE(slot.error->ops->wait(slot.error, 0), 0);  // a clean leave: no failure reported
  for (KernelEvent* e : {slot.error, slot.finished, slot.stop, work.real}) e->ops->release(e);
}

// A character variable under a CLASS width rule (TRUNCATE=n): the levels
// (in order of frequency) and their raw values.
struct WidthResult {
  std::vector<std::string> levels, raw;
  int32_t threaded = 0, status = 0;
};

// 60 rows of t (length 15): values that share their first 3, 10 or 12
// characters, one that fills the length, one shorter than every width.
const char* kWidthData[] = {"Rad", "RadChem", "RadChemotherap1", "RadChemotherap2", "Surgery", "RadChemo"};

WidthResult run_with_width(bool threads, int width, const char* meta = nullptr,
                           const std::vector<std::string>& values = {}) {
  ScopedOption on("THREADS", threads ? "1" : "0");
  ScopedOption cpus("CPUCOUNT", "2");
  halvex::macro_set("_testthreadzlev", "1");
  std::string csv = "t\n";
  for (int r = 0; r < 60; ++r)
    csv +=
        (values.empty() ? std::string(kWidthData[(r * 7) % 6]) : values[static_cast<size_t>(r) % values.size()]) + "\n";
  DesignWorld w(csv, meta != nullptr ? meta : "");
  w.list({"t"});
  EXPECT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);
  w.design().class_width_rule = width;
  w.design().class_vars[0].formatted_width = width;
  w.design().class_vars[0].order = ORDER_FREQ;
  EXPECT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  halvex::macro_set("_testthreadzlev", "");
  WidthResult r;
  r.levels = w.levels(0);
  const DesignVariable& v = w.design().class_vars[0];
  for (int k = 0; k < v.level_count; ++k) r.raw.emplace_back(v.raw[k].text, v.raw[k].length);
  r.threaded = w.context().threaded;
  r.status = w.design().status;
  return r;
}

// A value with leading blanks, longer than the width: the formatted-value
// service drops the blanks before cutting, so "  RadChem" reads "Ra",
// "Rad" and "RadC" under widths 2, 3 and 4 (by hand), joining "Rad" under 2
// and 3. Under 20 nothing is cut and the blanks stay.
TEST(ThreadedLevelize, LeadingBlanksGoBeforeTheCutAsInTheSingleThreadedPass) {
  censurv_test::TestHost host;
  const std::vector<std::string> values = {"Rad", "\"  RadChem\"", "Surgery"};
  const std::pair<int, std::vector<std::string>> cases[] = {
      {2, {"Ra", "Su"}}, {3, {"Rad", "Sur"}}, {4, {"Rad", "RadC", "Surg"}}, {20, {}}};
  for (const auto& [width, sorted_levels] : cases) {
    SCOPED_TRACE(width);
    const WidthResult one = run_with_width(false, width, nullptr, values);
    const WidthResult many = run_with_width(true, width, nullptr, values);
    EXPECT_EQ(one.threaded, 0);
    EXPECT_EQ(many.threaded, 1);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.levels, one.levels);
    EXPECT_EQ(many.raw, one.raw);
    if (!sorted_levels.empty()) {
      std::vector<std::string> sorted = many.levels;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, sorted_levels);
    } else {
      EXPECT_EQ(many.levels.size(), 3u);
    }
  }
}

TEST(ThreadedLevelize, NarrowClassWidthEqualsTheSingleThreadedPass) {
  censurv_test::TestHost host;
  // Levels by hand: under width 3 every value but "Surgery" reads "Rad".
  // Level counts by hand: width 10 and 12 join the two 15-character values.
  const std::pair<int, size_t> cases[] = {{3, 2}, {10, 5}, {12, 5}, {20, 6}};
  for (auto [width, count] : cases) {
    SCOPED_TRACE(width);
    const WidthResult one = run_with_width(false, width);
    const WidthResult many = run_with_width(true, width);
    EXPECT_EQ(one.threaded, 0);
    EXPECT_EQ(many.threaded, 1);
    EXPECT_EQ(many.levels, one.levels);
    EXPECT_EQ(many.raw, one.raw);
    EXPECT_EQ(many.status, 0);
    for (const std::string& level : many.levels) EXPECT_FALSE(level.empty());
    EXPECT_EQ(one.levels.size(), count);
    if (width == 3) {
      EXPECT_EQ(many.levels, (std::vector<std::string>{"Rad", "Sur"}));
    }
  }
  // A format narrower than the width rule ($4. on a length of 15): the level
  // is the format's text, never more of the value. Levels by hand: "RadC"
  // (40 rows) first, then "Rad" and "Surg" (10 each); under width 2 "Ra"
  // (50 rows) and "Su".
  const char* narrow = R"({"columns": {"t": {"type": "char", "length": 15, "format": "$4."}}})";
  for (int width : {2, 4, 5, 10, 16}) {
    SCOPED_TRACE("$4. under width " + std::to_string(width));
    const WidthResult one = run_with_width(false, width, narrow);
    const WidthResult many = run_with_width(true, width, narrow);
    EXPECT_EQ(one.threaded, 0);
    EXPECT_EQ(many.threaded, 1);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.levels, one.levels);
    EXPECT_EQ(many.raw, one.raw);
    for (const WidthResult* r : {&one, &many}) {
      std::vector<std::string> sorted = r->levels;
      std::sort(sorted.begin(), sorted.end());
      if (width == 2) {
        EXPECT_EQ(sorted, (std::vector<std::string>{"Ra", "Su"}));
      } else {
        EXPECT_EQ(sorted, (std::vector<std::string>{"Rad", "RadC", "Surg"}));
      }
      ASSERT_FALSE(r->levels.empty());
      EXPECT_EQ(r->levels[0], width == 2 ? "Ra" : "RadC");
    }
  }
}

// A formatter that fails in a worker: the worker fails (with the messages),
// the pass runs again on the reading thread, and no blank level is made.
struct FailingBinding {
  HostFormatBinding base;
  HostFormatBinding* real;
};
int failing_format_text(HostFormatBinding*, const char16_t*, size_t, int, char16_t*, size_t, size_t*) { return 99; }
void failing_release(HostFormatBinding* b) {
  HostFormatBinding* real = reinterpret_cast<FailingBinding*>(b)->real;
  real->release(real);
}
FailingBinding g_failing_bindings[8];
int worker_with_failing_formatter(void* argument) {
  auto* s = static_cast<WorkerSlot*>(argument);
  // The formatter is set up after the thread starts: wait for the first
  // buffer (or the stop), then put a failing binding in its place.
  s->work->ops->wait(s->work, 10000);
  if (s->formatter != nullptr && s->formatter->bindings != nullptr && s->index >= 0 && s->index < 8) {
    FailingBinding& f = g_failing_bindings[s->index];
    f.real = s->formatter->bindings[0];
    f.base = *f.real;
    f.base.format_text = failing_format_text;
    f.base.release = failing_release;
    s->formatter->bindings[0] = &f.base;
  }
  return levelize_worker_main(argument);
}
KernelThread* create_thread_failing_formatter(ExtensionKernel* k, const ThreadRequest* request, int a, int b) {
  ThreadRequest r = *request;
  r.routine = worker_with_failing_formatter;
  return g_real_ops->create_thread(k, &r, a, b);
}

TEST(ThreadedLevelize, FailingFormatterIsAWorkerFailure) {
  censurv_test::TestHost host;
  const WidthResult expected = run_with_width(false, 10);
  host.take_log();
  g_real_ops = g_kernel->ops;
  g_failing_ops = *g_real_ops;
  g_failing_ops.create_thread = create_thread_failing_formatter;
  ExtensionKernel failing{&g_failing_ops};
  ExtensionKernel* saved = g_kernel;
  g_kernel = &failing;
  const WidthResult got = run_with_width(true, 10);
  g_kernel = saved;
  const std::string log = host.take_log();
  EXPECT_NE(log.find("An error occurred in a worker thread of the levelization."), std::string::npos) << log;
  EXPECT_NE(log.find("A worker thread of the levelization failed."), std::string::npos) << log;
  EXPECT_EQ(got.status, 1012);
  EXPECT_EQ(got.threaded, 0);
  EXPECT_EQ(got.levels, expected.levels);
  EXPECT_EQ(got.raw, expected.raw);
}

TEST(ThreadedLevelize, FailureStatusOfAWorkerErrorCode) {
  // Error code = host code + 1: 1..9 -> 43..51, 11 -> 52, 12 -> 53, 13 -> 54, else 55.
  const std::pair<int, int> cases[] = {{1, 43}, {9, 51}, {10, 55}, {11, 52}, {12, 53}, {13, 54}, {14, 55}};
  for (auto [code, status] : cases) EXPECT_EQ(worker_failure_status(code), status) << code;
}

TEST(ThreadedLevelize, RowsPerBuffer) {
  // X = N / (2 workers) below 200000 observations, N / (4 workers) from
  // there, 1000 without a count; at most S / (5 U), at least 20.
  struct Case {
    int64_t figure, bytes, n;
    int32_t workers, rows;
  };
  const Case cases[] = {
      {1 << 30, 64, 150000, 8, 9375}, {1 << 30, 64, 250000, 8, 7812}, {1 << 30, 64, 0, 8, 1000},
      {1 << 30, 64, 100, 8, 20},      {100, 512, 150000, 8, 10},
  };
  for (const Case& c : cases) {
    const int expect = c.rows < 20 ? 20 : c.rows;
    EXPECT_EQ(levelize_rows_per_buffer(c.figure, c.bytes, c.n, c.workers), expect) << c.n;
  }
}

}  // namespace
