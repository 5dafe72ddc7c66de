// Dispatch of numbered messages through the class chain, the direct slots,
// and check_output_status.
#include <gtest/gtest.h>

#include "host/core/log.h"
#include "hostif/output_objects.h"
#include "output_test_host.h"

namespace {

int g_calls[4];
int g_last_param;
int handler0(void*, void*, int32_t p, int32_t, ObjectProperty*) {
  g_last_param = p;
  ++g_calls[0];
  return 10;
}
int handler1(void*, void*, int32_t p, int32_t, ObjectProperty*) {
  g_last_param = p;
  ++g_calls[1];
  return 11;
}
int handler2(void*, void*, int32_t p, int32_t, ObjectProperty*) {
  g_last_param = p;
  ++g_calls[2];
  return 12;
}

// A parent class with key 147 and a child class with keys 5 and 21, which
// fall into the same bucket under mask 15 (5 & 15 == 21 & 15).
struct Classes {
  ObjectMessageEntry parent_e{nullptr, nullptr, {handler0, 70}, 147};
  ObjectMessageEntry* parent_buckets[16] = {};
  ObjectClass parent{};
  ObjectMessageEntry child_e21{nullptr, nullptr, {handler2, 72}, 21};
  ObjectMessageEntry child_e5{&child_e21, nullptr, {handler1, 71}, 5};
  ObjectMessageEntry* child_buckets[16] = {};
  ObjectClass child{};
  Classes() {
    parent_buckets[147 & 15] = &parent_e;
    parent = {nullptr, parent_buckets, {{nullptr, 0}, nullptr}, {{nullptr, 0}, nullptr}, 15};
    child_buckets[5] = &child_e5;
    child = {&parent, child_buckets, {{handler0, 99}, nullptr}, {{handler1, 98}, nullptr}, 15};
  }
};

TEST(ObjectSend, FindsKeysThroughTheChainAndBuckets) {
  Classes c;
  ObjectSlot obj{&c.child};
  struct Case {
    int32_t key;
    int expected;
    int handler;
    int param;
  } cases[] = {
      {5, 11, 1, 71},    // own class, first in its bucket
      {21, 12, 2, 72},   // own class, same bucket as 5
      {147, 10, 0, 70},  // parent class only
  };
  for (const Case& k : cases) {
    std::fill(std::begin(g_calls), std::end(g_calls), 0);
    EXPECT_EQ(object_send(&obj, nullptr, k.key, 0, nullptr), k.expected) << k.key;
    EXPECT_EQ(g_calls[k.handler], 1) << k.key;
    EXPECT_EQ(g_last_param, k.param) << k.key;
  }
}

TEST(ObjectSend, UnhandledKeyCallsNothing) {
  Classes c;
  ObjectSlot obj{&c.child};
  std::fill(std::begin(g_calls), std::end(g_calls), 0);
  // 37 shares bucket 5 with keys 5 and 21 but is not among them.
  for (int32_t key : {37, 148, 0}) EXPECT_EQ(object_send(&obj, nullptr, key, 0, nullptr), OBJECT_STATUS_NO_HANDLER);
  EXPECT_EQ(g_calls[0] + g_calls[1] + g_calls[2], 0);
  EXPECT_EQ(object_send(nullptr, nullptr, 5, 0, nullptr), OBJECT_STATUS_NO_HANDLER);
}

TEST(ObjectSend, GivenClassReplacesTheObjectsOwn) {
  Classes c;
  ObjectSlot obj{&c.child};
  // Starting at the parent, the child's key 5 is not found.
  EXPECT_EQ(object_send(&obj, &c.parent, 5, 0, nullptr), OBJECT_STATUS_NO_HANDLER);
  EXPECT_EQ(object_send(&obj, &c.parent, 147, 0, nullptr), 10);
}

TEST(ObjectSend, DirectSlotsTakeTheCallersParameter) {
  Classes c;
  ObjectSlot obj{&c.child};
  EXPECT_EQ(object_call_slot_a(&obj, 1, 0, nullptr), 10);
  EXPECT_EQ(g_last_param, 1);
  EXPECT_EQ(object_call_slot_b(&obj, MSG_RELEASE, 0, nullptr), 11);
  EXPECT_EQ(g_last_param, MSG_RELEASE);
  ObjectSlot parent_obj{&c.parent};  // empty slots
  EXPECT_EQ(object_call_slot_b(&parent_obj, MSG_RELEASE, 0, nullptr), OBJECT_STATUS_NO_HANDLER);
}

TEST(CheckOutputStatus, ToleratedStatusDoesNotEndTheStep) {
  OutputTestHost h;
  halvex::log_set_stderr(false);
  struct Case {
    uint32_t status;
    bool ends;
  } cases[] = {
      {0x8001F835u, false},                       // bits 11-21 = 63, bits 0-10 = 53
      {0x8001F836u, true},  {0x80008001u, true},  // no handler
      {0x8001F035u, true},                        // reason 53, but another facility
      {0u, false},                                // success
  };
  for (const Case& k : cases) {
    OutputTestHost::exits.clear();
    OutputTestHost::reports.clear();
    check_output_status(static_cast<int>(k.status));
    if (k.status < 0x80000000u) {  // not a failure: nothing is reported
      EXPECT_TRUE(OutputTestHost::reports.empty());
      EXPECT_TRUE(OutputTestHost::exits.empty());
      continue;
    }
    ASSERT_EQ(OutputTestHost::reports.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(OutputTestHost::reports[0]), k.status);
    if (k.ends) {
      ASSERT_EQ(OutputTestHost::exits.size(), 1u) << std::hex << k.status;
      EXPECT_EQ(OutputTestHost::exits[0], STEP_RC_OUTPUT_FAILED);
    } else {
      EXPECT_TRUE(OutputTestHost::exits.empty());
    }
  }
}

TEST(ObjectProperty, BuildersPlaceValuesWhereTheLayoutSays) {
  ObjectProperty t = prop_text(PROP_CLASS_NAME, "manager", 7);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&t);
  EXPECT_EQ(raw[0] | (raw[1] << 8), 146);
  EXPECT_EQ(raw[2] | (raw[3] << 8), 20);
  EXPECT_EQ(raw[10] | (raw[11] << 8), 7);  // length in the second quarter of the value
  const char* p;
  std::memcpy(&p, raw + 16, 8);
  EXPECT_STREQ(p, "manager");
  ObjectProperty f = prop_flag(2640, 1);
  EXPECT_EQ(f.value[4], 1);  // flag in the second half
  EXPECT_EQ(f.value[0], 0);
  ObjectProperty i = prop_int(148, -1);
  EXPECT_EQ(prop_get_int(i), -1);
}

}  // namespace
