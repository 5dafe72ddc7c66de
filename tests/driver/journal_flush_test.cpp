// journal_flush_to_log: the journal's entries become log lines with their
// class, long texts are cut into lines, and multibyte text never overflows
// the transcoding buffer.
#include <gtest/gtest.h>

#include <string>

#include "support/host_access.h"
#include "support/journal/journal_flush_to_log.h"
#include "tests/common/test_host.h"

namespace {

struct JournalFixture : ::testing::Test {
  censurv_test::TestHost host;
  Journal* j = nullptr;
  void SetUp() override {
    JournalOptions o{sizeof(JournalOptions), 1024000};
    j = g_kernel->ops->create_journal(g_kernel, &o, 0, "testJnl");
    host.take_log();
  }
  void TearDown() override { j->ops->release(j); }
  void write(const std::u16string& text) { j->ops->write_text(j, 0, text.data(), text.size()); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string log = host.take_log(), cur;
    for (char c : log) {
      if (c == '\n') out.push_back(cur), cur.clear();
      else cur.push_back(c);
    }
    return out;
  }
};

TEST_F(JournalFixture, EmptyJournalWritesNothing) {
  EXPECT_EQ(journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE), 0u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(JournalFixture, ClassCodesAndPlainText) {
  write(u"%2zSomething odd.");
  write(u"%1zIt failed.");
  write(u"A note with %s inside.");
  write(std::u16string(8, u'\x05'));  // the end marker shows nothing
  EXPECT_EQ(journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE), 0u);
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "WARNING: Something odd.");
  EXPECT_EQ(l[1], "ERROR: It failed.");
  EXPECT_EQ(l[2], "A note with %s inside.");
  EXPECT_FALSE(j->ops->has_entries(j));
}

TEST_F(JournalFixture, LongEntryIsCutIntoLines) {
  write(std::u16string(20000, u'a'));
  journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE);
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].size(), 8180u);
  EXPECT_EQ(l[1].size(), 8180u);
  EXPECT_EQ(l[2].size(), 3640u);
}

// 8,180 units of a three-byte character would need 24,540 bytes: the lines
// are shortened to what fits, and every character arrives whole.
TEST_F(JournalFixture, MultibyteTextStaysWithinTheBuffer) {
  write(std::u16string(20000, u'\u20AC'));
  journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE);
  size_t euros = 0;
  for (const std::string& line : lines()) {
    EXPECT_LE(line.size(), LOG_SINK_BUFFER_BYTES - 1);
    EXPECT_EQ(line.size() % 3, 0u);
    euros += line.size() / 3;
  }
  EXPECT_EQ(euros, 20000u);
}

TEST_F(JournalFixture, PrefixGivesWayToClassCode) {
  LogSink sink{};
  sink.flags = LOG_SINK_LINE_MODE | LOG_SINK_CLASS_PREFIX;
  std::u16string t = u"Warning: the message";
  log_sink_write_wide(&sink, t.data(), static_cast<long>(t.size()), SEV_WARNING);
  std::u16string only = u"Note: ";
  log_sink_write_wide(&sink, only.data(), static_cast<long>(only.size()), SEV_NOTE);
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "WARNING: the message");
}

TEST_F(JournalFixture, NarrowTextInPieces) {
  LogSink sink{};
  std::string t(2500, 'n');
  log_sink_write_narrow(&sink, t.data(), static_cast<long>(t.size()));
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].size(), 999u);
  EXPECT_EQ(l[2].size(), 502u);
}

}  // namespace
