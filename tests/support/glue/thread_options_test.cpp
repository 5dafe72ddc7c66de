// The THREADS and CPUCOUNT options (with their failures) and the kernel's
// event wait, through stubs in a swapped runtime table and the test host's
// own kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostif/services/runtime_services.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

namespace {

// Values the stub gives for the two options; a null name fails the read.
struct OptionStub {
  const char* threads_failing = nullptr;  // name of the option whose read fails
  double threads = 0;
  double cpucount = 0;
  std::vector<std::string> internal_errors;
  std::vector<int> step_exits;
};
OptionStub g_stub;

int stub_numeric_option(const char* name, double* value) {
  if (g_stub.threads_failing != nullptr && std::strcmp(name, g_stub.threads_failing) == 0) return 1;
  if (std::strcmp(name, "THREADS") == 0) *value = g_stub.threads;
  else if (std::strcmp(name, "CPUCOUNT") == 0) *value = g_stub.cpucount;
  else return 1;
  return 0;
}
void stub_internal_error(const char* text) { g_stub.internal_errors.emplace_back(text); }
int stub_step_exit(int code, int) {
  g_stub.step_exits.push_back(code);
  return 0;  // the host returns for this code
}

class ThreadOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stub = OptionStub{};
    runtime_->get_numeric_option = stub_numeric_option;
    runtime_->internal_error = stub_internal_error;
    runtime_->step_exit = stub_step_exit;
  }
  censurv_test::TestHost host_;
  glue_test::TableSwap<RuntimeServices> runtime_{HOST_TABLE_RUNTIME};
};

TEST_F(ThreadOptionsTest, ThreadsOnWhenNotZeroAndCpuCountTruncated) {
  struct Case {
    double threads;
    double cpucount;
    uint8_t on;
    int32_t cpus;
  };
  const Case cases[] = {{1, 4, 1, 4}, {0, 2.9, 0, 2}, {-1, 1, 1, 1}, {0.5, 16.0, 1, 16}};
  for (const Case& c : cases) {
    g_stub.threads = c.threads;
    g_stub.cpucount = c.cpucount;
    uint8_t on = 77;
    int32_t cpus = -7;
    get_thread_options(&on, &cpus);
    EXPECT_EQ(on, c.on) << c.threads;
    EXPECT_EQ(cpus, c.cpus) << c.cpucount;
  }
  EXPECT_TRUE(g_stub.internal_errors.empty());
  EXPECT_TRUE(g_stub.step_exits.empty());
}

// Values no int32_t holds, or beyond what the host takes, are clamped and
// not converted as they are (an infinite one would be undefined).
TEST_F(ThreadOptionsTest, CpuCountOutsideItsRangeIsClamped) {
  const struct {
    double cpucount;
    int32_t cpus;
  } cases[] = {{HUGE_VAL, HOST_MAX_CPUCOUNT},
               {1e6, HOST_MAX_CPUCOUNT},
               {1025.5, HOST_MAX_CPUCOUNT},
               {-HUGE_VAL, INT32_MIN},
               {-1e12, INT32_MIN},
               {NAN, 0},
               {-1.5, -1},
               {0.9, 0}};
  for (const auto& c : cases) {
    g_stub.threads = 1;
    g_stub.cpucount = c.cpucount;
    uint8_t on = 0;
    int32_t cpus = 77;
    get_thread_options(&on, &cpus);
    EXPECT_EQ(cpus, c.cpus) << c.cpucount;
  }
}

TEST_F(ThreadOptionsTest, AFailedReadEndsTheStepWith1012AndGoesOn) {
  g_stub.threads_failing = "THREADS";
  g_stub.cpucount = 3;
  uint8_t on = 0;
  int32_t cpus = 0;
  get_thread_options(&on, &cpus);
  ASSERT_EQ(g_stub.internal_errors.size(), 1u);
  EXPECT_EQ(g_stub.internal_errors[0], "problem with global threads option");
  EXPECT_EQ(g_stub.step_exits, std::vector<int>{1012});
  EXPECT_EQ(cpus, 3) << "CPUCOUNT is still read after the failed THREADS";

  g_stub = OptionStub{};
  g_stub.threads_failing = "CPUCOUNT";
  g_stub.threads = 1;
  get_thread_options(&on, &cpus);
  ASSERT_EQ(g_stub.internal_errors.size(), 1u);
  EXPECT_EQ(g_stub.internal_errors[0], "problem with global cpucount option");
  EXPECT_EQ(g_stub.step_exits, std::vector<int>{1012});
  EXPECT_EQ(on, 1);
}

// The kernel's event wait: a set event returns 0, a timed-out one the
// wait's non-zero result; without any thread object the status says so.
TEST(ThreadWaitEvents, ThreadObjectsAndTheNoObjectStatus) {
  censurv_test::TestHost host;
  ASSERT_NE(g_kernel, nullptr);
  const int set = 1, unset = 0;
  KernelEvent* on = g_kernel->ops->create_event(g_kernel, &set, 0, 0);
  KernelEvent* off = g_kernel->ops->create_event(g_kernel, &unset, 0, 0);
  KernelEvent* events[] = {on, off};
  int signalled = -1;
  // Null and the kernel itself both mean the kernel's current thread.
  EXPECT_EQ(thread_wait_events(nullptr, 1, events, &signalled, 0, 0), 0);
  EXPECT_EQ(signalled, 0);
  EXPECT_EQ(thread_wait_events(reinterpret_cast<KernelThread*>(g_kernel), 1, events, nullptr, 0, 0), 0);
  EXPECT_NE(thread_wait_events(nullptr, 2, events, nullptr, 1, 0), 0) << "the second event is not set";

  // A caller's own thread object serves without a kernel; nothing else does.
  KernelThread* own = g_kernel->ops->current_thread(g_kernel);
  ExtensionKernel* const kernel = g_kernel;
  g_kernel = nullptr;
  EXPECT_EQ(thread_wait_events(own, 1, events, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(thread_wait_events(nullptr, 1, events, nullptr, 0, 0)), 0x803FC009u);
  g_kernel = kernel;
  on->ops->release(on);
  off->ops->release(off);
}

// Flag 0 waits for any one of the events, wherever it stands in the list;
// a non-zero flag for all of them.
TEST(ThreadWaitEvents, AnyOfTheEventsOrAllOfThem) {
  censurv_test::TestHost host;
  const int set = 1, unset = 0;
  KernelEvent* on = g_kernel->ops->create_event(g_kernel, &set, 0, 0);
  KernelEvent* off = g_kernel->ops->create_event(g_kernel, &unset, 0, 0);
  KernelEvent* later = g_kernel->ops->create_event(g_kernel, &unset, 0, 0);
  KernelEvent* off_then_on[] = {off, on};
  int signalled = -1;
  EXPECT_EQ(thread_wait_events(nullptr, 2, off_then_on, &signalled, 0, 0), 0);
  EXPECT_EQ(signalled, 1);
  EXPECT_NE(thread_wait_events(nullptr, 2, off_then_on, nullptr, 1, 0), 0) << "not all are set";
  // An event set by another thread while the wait is on ends it.
  KernelEvent* off_then_later[] = {off, later};
  signalled = -1;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later->ops->set(later);
  });
  EXPECT_EQ(thread_wait_events(nullptr, 2, off_then_later, &signalled, 0, 5000), 0);
  setter.join();
  EXPECT_EQ(signalled, 1);
  for (KernelEvent* e : {on, off, later}) e->ops->release(e);
}

// Without a thread object of its own and without a current thread, the
// caller waits through the kernel's default object; without that too, the
// status says that there is no object.
ExtensionKernelOps g_no_current_ops;
KernelThread* no_current_thread(ExtensionKernel*) { return nullptr; }
TEST(ThreadWaitEvents, DefaultObjectWhenThereIsNoCurrentThread) {
  censurv_test::TestHost host;
  const int set = 1;
  KernelEvent* on = g_kernel->ops->create_event(g_kernel, &set, 0, 0);
  KernelEvent* events[] = {on};
  ExtensionKernel* const real = g_kernel;
  g_no_current_ops = *real->ops;
  g_no_current_ops.current_thread = no_current_thread;
  ExtensionKernel no_current{&g_no_current_ops};
  g_kernel = &no_current;
  EXPECT_EQ(thread_wait_events(nullptr, 1, events, nullptr, 0, 0), 0);
  g_no_current_ops.default_object = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(thread_wait_events(nullptr, 1, events, nullptr, 0, 0)), 0x803FC009u);
  g_kernel = real;
  on->ops->release(on);
}

}  // namespace
