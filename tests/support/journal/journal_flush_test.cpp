// journal_flush_to_log: the journal's entries become log lines with their
// class, long texts are cut into lines, and multibyte text never overflows
// the transcoding buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/extension_kernel_impl.h"
#include "host/core/session.h"
#include "support/host/host_access.h"
#include "support/journal/journal_flush_to_log.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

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

// A journal of our own that records what journal_flush_to_log attaches: the
// sink record is filled as the framework reads it, a refusing journal gets
// 0x80000805 and nothing is replayed, and an empty one is not touched.
struct FakeJournal {
  Journal j{&kOps};
  bool pending = true;
  int refuse = 0;
  int attach_calls = 0, detach_calls = 0, replays = 0;
  LogSink seen{};
  static FakeJournal* of(Journal* jn) { return reinterpret_cast<FakeJournal*>(jn); }
  static int has_entries(Journal* jn) { return of(jn)->pending ? 1 : 0; }
  static int set_option(Journal* jn, uint32_t option, void* value) {
    FakeJournal* f = of(jn);
    EXPECT_EQ(option, 0x20000u);
    if (value == nullptr) return ++f->detach_calls, 0;
    ++f->attach_calls;
    if (f->refuse) return f->refuse;
    f->seen = *static_cast<LogSink*>(static_cast<JournalSink*>(value)->context);
    return 0;
  }
  static int replay(Journal* jn) { return ++of(jn)->replays, 0; }
  static inline const JournalOps kOps = {sizeof(JournalOps), nullptr,    nullptr, nullptr, nullptr,
                                         has_entries,        set_option, replay};
};

TEST_F(JournalFixture, SinkRecordAsTheFrameworkReadsIt) {
  FakeJournal f;
  int target_word = 0;
  EXPECT_EQ(journal_flush_to_log(&target_word, &f.j, LOG_SINK_LINE_MODE), 0u);
  EXPECT_EQ(f.attach_calls, 1);
  EXPECT_EQ(f.replays, 1);
  EXPECT_EQ(f.detach_calls, 1);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&f.seen);
  EXPECT_EQ(std::memcmp(raw, "nevo", 4), 0);
  // Fields at the offsets the framework reads: 16, 24, 48, 56, 104, 120.
  auto at = [&](size_t off, auto fn) {
    decltype(fn) p;
    std::memcpy(&p, raw + off, sizeof p);
    return p == fn;
  };
  EXPECT_TRUE(at(16, &return_zero));
  EXPECT_TRUE(at(24, &return_zero));
  EXPECT_TRUE(at(48, &log_sink_write_narrow));
  EXPECT_TRUE(at(56, &log_sink_write_wide));
  auto word = [&](size_t off) {
    void* p;
    std::memcpy(&p, raw + off, sizeof p);
    return p;
  };
  EXPECT_EQ(word(104), static_cast<void*>(&target_word));
  uint32_t flags;
  std::memcpy(&flags, raw + 120, 4);
  EXPECT_EQ(flags, LOG_SINK_LINE_MODE);
}

TEST_F(JournalFixture, RefusedOrEmptyJournal) {
  FakeJournal refusing;
  refusing.refuse = -1;
  EXPECT_EQ(journal_flush_to_log(nullptr, &refusing.j, LOG_SINK_LINE_MODE), 0x80000805u);
  EXPECT_EQ(refusing.replays, 0);
  FakeJournal empty;
  empty.pending = false;
  EXPECT_EQ(journal_flush_to_log(nullptr, &empty.j, LOG_SINK_LINE_MODE), 0u);
  EXPECT_EQ(empty.attach_calls + empty.detach_calls + empty.replays, 0);
  EXPECT_TRUE(lines().empty());
}

// ---- the session encoding, the transcoder and the log writers --------------

// A national-language service that counts the transcoders it hands out and
// gets back, and remembers the encoding asked for.
struct CountingNls {
  static inline int made = 0, released = 0;
  static inline int32_t asked = -99;
  static inline NlsTranscoderOps ops{};
  static inline const NlsTranscoderOps* real_ops = nullptr;
  static void release(NlsTranscoder* t) {
    ++released;
    t->ops = real_ops;
    t->ops->release(t);
  }
  static NlsTranscoder* make(NlsService* nls, int32_t encoding, int a, int b) {
    asked = encoding;
    NlsTranscoder* t = halvex::nls_service()->ops->transcoder_for(nls, encoding, a, b);
    if (t == nullptr) return nullptr;
    ++made;
    real_ops = t->ops;
    ops = *t->ops;
    ops.release = release;
    t->ops = &ops;
    return t;
  }
  static NlsService* kernel_nls(ExtensionKernel*) { return &service; }
  static inline NlsServiceOps service_ops{};
  static inline NlsService service{};
  static inline ExtensionKernelOps kernel_ops{};
  static inline ExtensionKernel kernel{};
  ExtensionKernel* saved;
  CountingNls() : saved(g_kernel) {
    made = released = 0;
    asked = -99;
    service_ops = *halvex::nls_service()->ops;
    service_ops.transcoder_for = make;
    service = {&service_ops, nullptr};
    kernel_ops = *g_kernel->ops;
    kernel_ops.nls = kernel_nls;
    kernel = {&kernel_ops};
    g_kernel = &kernel;
  }
  ~CountingNls() { g_kernel = saved; }
};

TEST_F(JournalFixture, SessionEncodingOptionChoosesTheTranscoder) {
  // The option's encoding (29, ISO 8859-1) is the one the line is written
  // in; without the option the service's own (UTF-8). Each replay makes its
  // transcoder and gives it back.
  struct Case {
    const char* option;  // null: the option is not a number (not found)
    int32_t encoding;
    std::string line;
  };
  const Case cases[] = {
      {"29", NLS_ENCODING_LATIN1, "NOTE: caf\xE9 cr\xE8me"},
      {nullptr, NLS_ENCODING_UTF8, "NOTE: caf\xC3\xA9 cr\xC3\xA8me"},
      {"1e400", NLS_ENCODING_UTF8, "NOTE: caf\xC3\xA9 cr\xC3\xA8me"},  // no encoding id: the service's
  };
  for (const Case& c : cases) {
    CountingNls nls;
    halvex::option_set("VQNLS.HUB_SESSION_CEI", c.option ? c.option : "UTF-8");
    write(u"%3zcaf\u00E9 cr\u00E8me");
    EXPECT_EQ(journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE), 0u);
    halvex::option_set("VQNLS.HUB_SESSION_CEI", "UTF-8");
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], c.line);
    EXPECT_EQ(CountingNls::asked, c.encoding);
    EXPECT_EQ(CountingNls::made, 1);
    EXPECT_EQ(CountingNls::released, 1);
  }
  // Nothing pending: no transcoder at all; a refusing journal gives its
  // transcoder back.
  CountingNls nls;
  EXPECT_EQ(journal_flush_to_log(nullptr, j, LOG_SINK_LINE_MODE), 0u);
  EXPECT_EQ(CountingNls::made, 0);
  FakeJournal refusing;
  refusing.refuse = -1;
  EXPECT_EQ(journal_flush_to_log(nullptr, &refusing.j, LOG_SINK_LINE_MODE), 0x80000805u);
  EXPECT_EQ(CountingNls::made, 1);
  EXPECT_EQ(CountingNls::released, 1);
}

// The runtime table's log writers, recorded: which writer, for which target,
// with which format and text; and the end-of-block calls.
struct WriterLog {
  struct Call {
    std::string writer;
    void* target;
    std::string format, text;
  };
  static inline std::vector<Call> calls;
  static void plain(void* t, const char* f, const char* x) { calls.push_back({"plain", t, f, x}); }
  static void flagged(void* t, const char* f, const char* x) { calls.push_back({"flagged", t, f, x}); }
  static void block_end(void* t) { calls.push_back({"end", t, "", ""}); }
};

TEST_F(JournalFixture, FlaggedWriterTargetAndEndMarker) {
  glue_test::TableSwap<RuntimeServices> runtime(HOST_TABLE_RUNTIME);
  runtime->log_write = WriterLog::plain;
  runtime->log_write_flagged = WriterLog::flagged;
  runtime->t30_s105 = WriterLog::block_end;
  int target = 0;
  struct Case {
    uint32_t mode;
    const char* writer;
  };
  for (const Case& c : {Case{LOG_SINK_LINE_MODE, "plain"}, Case{LOG_SINK_LINE_MODE | LOG_SINK_FLAGGED, "flagged"}}) {
    WriterLog::calls.clear();
    write(u"%2zSomething odd.");
    write(u"50% done");
    write(u"block" + std::u16string(8, u'\x05'));  // ends with the end marker
    EXPECT_EQ(journal_flush_to_log(&target, j, c.mode), 0u);
    ASSERT_EQ(WriterLog::calls.size(), 3u) << c.writer;
    EXPECT_EQ(WriterLog::calls[0].writer, c.writer);
    EXPECT_EQ(WriterLog::calls[0].target, &target);
    EXPECT_EQ(WriterLog::calls[0].format, "%2z%s");
    EXPECT_EQ(WriterLog::calls[0].text, "Something odd.");
    EXPECT_EQ(WriterLog::calls[1].writer, c.writer);
    EXPECT_EQ(WriterLog::calls[1].format, "%s");
    EXPECT_EQ(WriterLog::calls[1].text, "50% done");
    EXPECT_EQ(WriterLog::calls[2].writer, "end");
    EXPECT_EQ(WriterLog::calls[2].target, &target);
  }
}

}  // namespace
