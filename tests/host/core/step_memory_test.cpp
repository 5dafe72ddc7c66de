// The host when memory runs out: a module's main routine that runs out of
// memory ends the step with 1016 and "Insufficient memory"; the step's end
// runs every clean-up, also one that runs out of memory, and writes its
// notes while no allocation succeeds; pools and threads that cannot be made
// are null, never an exception. Allocation failures are injected through
// this program's own operator new (failing_allocations.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/core/extension_kernel_impl.h"
#include "host/core/log.h"
#include "host/core/pools.h"
#include "host/core/procedure_loader.h"
#include "host/core/session.h"
#include "tests/common/failing_allocations.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::TestHost;

// Every log line, seen by an observer that keeps it without allocating.
char g_seen[8192];
size_t g_seen_used = 0;
void keep_line(int, const char* text) {
  const size_t n = std::strlen(text);
  if (g_seen_used + n + 1 >= sizeof g_seen) return;
  std::memcpy(g_seen + g_seen_used, text, n);
  g_seen_used += n;
  g_seen[g_seen_used++] = '\n';
  g_seen[g_seen_used] = '\0';
}
struct SeenLines {
  SeenLines() {
    g_seen_used = 0;
    g_seen[0] = '\0';
    halvex::log_set_observer(keep_line);
  }
  ~SeenLines() { halvex::log_set_observer(nullptr); }
  std::string text() const { return g_seen; }
};

int g_cleanups_run = 0;
void counted_cleanup() { ++g_cleanups_run; }
void cleanup_out_of_memory() {
  ++g_cleanups_run;
  throw std::bad_alloc();
}
// From here on no allocation of this thread succeeds.
void cleanup_memory_gone() {
  ++g_cleanups_run;
  censurv_test::allocations_first = 0;
  censurv_test::failing_allocations = 1 << 30;
}

TEST(StepMemory, ACleanupOutOfMemoryIsAnErrorWith1016AndTheOthersStillRun) {
  TestHost host;
  SeenLines seen;
  g_cleanups_run = 0;
  halvex::step_register_cleanup(counted_cleanup);
  halvex::step_register_cleanup(cleanup_out_of_memory);
  halvex::step_register_cleanup(counted_cleanup);  // once only: already registered
  int code = -1;
  EXPECT_NO_THROW(code = host.end_step());
  EXPECT_EQ(code, STEP_RC_NO_MEMORY);
  EXPECT_EQ(g_cleanups_run, 2);
  EXPECT_NE(seen.text().find("Insufficient memory: a clean-up of the step could not finish."), std::string::npos)
      << seen.text();
}

TEST(StepMemory, TheStepEndsAndSaysSoWhileNoAllocationSucceeds) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  TestHost host;
  SeenLines seen;
  g_cleanups_run = 0;
  // An error in a BY group: the step's end names the group in a note.
  halvex::step_by_group_begin("g=2");
  halvex::log_line(halvex::LOG_ERROR, "Something failed in the group.");
  halvex::step_register_cleanup(counted_cleanup);
  halvex::step_register_cleanup(cleanup_memory_gone);
  int code = -1;
  try {
    code = halvex::step_end();
  } catch (...) {
    code = -2;
  }
  censurv_test::failing_allocations = 0;
  halvex::step_begin();
  EXPECT_EQ(code, STEP_RC_ERROR);
  EXPECT_EQ(g_cleanups_run, 2);
  EXPECT_NE(seen.text().find("The messages above are for the BY group g=2."), std::string::npos) << seen.text();
}

int main_out_of_memory(void*) { throw std::bad_alloc(); }
int main_returning_4(void*) { return 4; }

TEST(StepMemory, AMainRoutineOutOfMemoryEndsTheStepWith1016) {
  TestHost host;
  SeenLines seen;
  try {
    halvex::call_procedure_main(main_out_of_memory, host.host());
    ADD_FAILURE() << "the step went on";
  } catch (const halvex::StepUnwind& u) {
    EXPECT_EQ(u.code, STEP_RC_NO_MEMORY);
  }
  EXPECT_EQ(host.end_step(), STEP_RC_NO_MEMORY);
  EXPECT_NE(seen.text().find("Insufficient memory: the procedure step cannot go on."), std::string::npos)
      << seen.text();
  EXPECT_EQ(seen.text().find("Internal error"), std::string::npos) << seen.text();
  // Any other main routine is called as it is.
  EXPECT_EQ(halvex::call_procedure_main(main_returning_4, host.host()), 4);
}

TEST(StepMemory, PoolsAndThreadsThatCannotBeMadeAreNull) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  TestHost host;
  ExtensionKernel* k = halvex::extension_kernel();
  KernelPool* pool = halvex::kernel_pool_create("test pool");
  ASSERT_NE(pool, nullptr);
  // The block itself (malloc) succeeds; the pool's record of it does not.
  censurv_test::allocations_first = 0;
  censurv_test::failing_allocations = 1;
  void* block = pool->ops->allocate(pool, 64, 0);
  censurv_test::failing_allocations = 0;
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(halvex::kernel_pool_block_count(pool), 0u);
  block = pool->ops->allocate(pool, 64, 0);
  EXPECT_NE(block, nullptr);
  pool->ops->free(pool, block);
  pool->ops->destroy(pool);
  const long live = halvex::live_pool_count();
  for (int first : {0, 1}) {  // the pool's record, then its name
    censurv_test::allocations_first = first;
    censurv_test::failing_allocations = 1;
    HostPool* p = halvex::pool_create(0, 0, 0, "a pool whose name is too long to be kept inside the string");
    KernelPool* kp = halvex::kernel_pool_create("a pool whose name is too long to be kept inside the string");
    censurv_test::failing_allocations = 0;
    EXPECT_EQ(p, nullptr) << first;
    if (kp != nullptr) kp->ops->destroy(kp);  // the second failure went to the host pool
  }
  EXPECT_EQ(halvex::live_pool_count(), live);
  // A thread whose record cannot be made.
  ThreadRequest request{[](void*) { return 0; }, nullptr, nullptr, 0};
  censurv_test::failing_allocations = 1;
  KernelThread* t = k->ops->create_thread(k, &request, 0, 0);
  censurv_test::failing_allocations = 0;
  EXPECT_EQ(t, nullptr);
}

}  // namespace
