// The doors' "not there" answers: without a kernel, or with a host table
// that leaves a slot empty, a door answers null or a failing status instead
// of calling through a null pointer; with the host's tables it passes the
// call on.
#include <gtest/gtest.h>

#include "hostif/services/support_services.h"
#include "hostif/services/variable_services.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "support/host/host_access_kernel.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

namespace {

// The kernel taken away for the time of one case.
class NoKernel {
 public:
  NoKernel() : saved_(g_kernel) { g_kernel = nullptr; }
  ~NoKernel() { g_kernel = saved_; }
  NoKernel(const NoKernel&) = delete;
  NoKernel& operator=(const NoKernel&) = delete;

 private:
  ExtensionKernel* saved_;
};

TEST(KernelDoor, WithoutAKernelEveryDoorAnswersNotThere) {
  censurv_test::TestHost host;
  NoKernel none;
  EXPECT_FALSE(kernel_present());
  EXPECT_FALSE(kernel_is(nullptr)) << "null is never the kernel";
  EXPECT_EQ(kernel_load_extension(u"vqrowstore", 10), nullptr);
  EXPECT_EQ(kernel_create_pool("test pool"), nullptr);
  EXPECT_EQ(kernel_create_event(), nullptr);
  ThreadRequest request{[](void*) { return 0; }, nullptr, nullptr, 0};
  EXPECT_EQ(kernel_create_thread(&request), nullptr);
  EXPECT_EQ(kernel_current_thread(), nullptr);
  EXPECT_EQ(kernel_default_object(), nullptr);
  char16_t value[8];
  size_t size = 8;
  EXPECT_NE(kernel_read_text_option(u"VQNLS.HUB_SESSION_CEI", 21, value, &size), 0);
  int status = 7;
  kernel_query_status(33, &status, 0x10000000);
  EXPECT_EQ(status, 7) << "nothing is written without a kernel";
}

TEST(KernelDoor, WithTheHostsKernelTheDoorsReachIt) {
  censurv_test::TestHost host;
  ASSERT_TRUE(kernel_present());
  EXPECT_TRUE(kernel_is(g_kernel));
  ExtensionHandle* rowstore = kernel_load_extension(u"vqrowstore", 10);
  ASSERT_NE(rowstore, nullptr);
  rowstore->release(rowstore);
  EXPECT_EQ(kernel_load_extension(u"nosuchext", 9), nullptr);
  KernelPool* pool = kernel_create_pool("door pool");
  ASSERT_NE(pool, nullptr);
  EXPECT_NE(pool->ops->allocate(pool, 16, KERNEL_POOL_ZERO), nullptr);
  pool->ops->destroy(pool);
  KernelEvent* event = kernel_create_event();
  ASSERT_NE(event, nullptr);
  EXPECT_NE(event->ops->wait(event, 0), 0) << "a new event is not set";
  event->ops->release(event);
}

// A host whose variable table leaves the look-ups empty: the design's
// variable look-ups fail with -1 instead of calling a null slot.
TEST(DataDoor, EmptyVariableSlotsAnswerMinusOne) {
  censurv_test::TestHost host;
  glue_test::TableSwap<VariableServices> vars(HOST_TABLE_VARIABLE);
  vars->var_info = nullptr;
  vars->find_variable = nullptr;
  vars->declare_vars = nullptr;
  HostVarInfo* info = nullptr;
  int number = 0;
  EXPECT_EQ(host_var_info(nullptr, 1, &info), -1);
  EXPECT_EQ(host_find_variable(nullptr, "TIME", 4, &number, 0), -1);
  EXPECT_EQ(host_declare_vars(nullptr, HOST_DECLARE_READ, &number, 1), -1);
}

TEST(SupportDoor, TheSupportEntryPassesItsArgumentOrAnswersZero) {
  censurv_test::TestHost host;
  glue_test::TableSwap<SupportServices> support(HOST_TABLE_SUPPORT);
  static void* seen = nullptr;
  support->slot2 = [](void* arg) {
    seen = arg;
    return 5;
  };
  int token = 0;
  EXPECT_EQ(host_support_entry(&token), 5);
  EXPECT_EQ(seen, &token);
  support->slot2 = nullptr;
  EXPECT_EQ(host_support_entry(&token), 0);
}

}  // namespace
