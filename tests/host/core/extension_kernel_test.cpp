// The extension framework: loading by name, journals, events and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "host/core/extension_kernel_impl.h"
#include "host/core/fp_errors.h"
#include "host/core/library_dir.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::TestHost;

TEST(ExtensionKernel, LoadsOnlyPlainNamesFromItsOwnFolder) {
  TestHost host;
  ExtensionKernel* k = host.host()->kernel;
  ASSERT_NE(k, nullptr);
  const char16_t* refused[] = {u"../lib/libvqkeyindex", u"/tmp/x", u"no_such_extension", u""};
  for (const char16_t* name : refused) {
    std::u16string n(name);
    EXPECT_EQ(k->ops->load_extension(k, n.data(), n.size(), 0), nullptr);
  }
  EXPECT_NE(halvex::library_dir().find("/lib"), std::string::npos);
  std::string error;
  EXPECT_EQ(halvex::load_extension_by_name("a/b", &error), nullptr);
  EXPECT_NE(error.find("invalid module name"), std::string::npos);
}

// A module registered as linked into the program: the host finds it before
// the library folder and calls the registered entry points, as a test's own
// copy of a deliverable is used.
ExtensionKernel* g_probe_kernel = nullptr;
int g_probe_releases = 0;
ExtensionHandle g_probe_handle{};
int probe_entry(ExtensionKernel* kernel) {
  g_probe_kernel = kernel;
  return 0;
}
ExtensionHandle* probe_factory(void*, KernelPool*) { return &g_probe_handle; }
void probe_release(ExtensionHandle*) { ++g_probe_releases; }

TEST(ExtensionKernel, ARegisteredLinkedModuleIsFoundBeforeTheFolder) {
  TestHost host;
  halvex::register_linked_module("linkedprobe", {
                                                    {"linkedprobe", reinterpret_cast<void*>(&probe_factory)},
                                                    {"vqextent", reinterpret_cast<void*>(&probe_entry)},
                                                    {"vqext_release", reinterpret_cast<void*>(&probe_release)},
                                                });
  std::string error;
  void* module = halvex::load_library("linkedprobe", &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(halvex::module_symbol(module, "vqextent"), reinterpret_cast<void*>(&probe_entry));
  EXPECT_EQ(halvex::module_symbol(module, "pmx_main"), nullptr);
  // No floating-point setter registered: nothing to install.
  EXPECT_FALSE(halvex::fp_errors_install(module));

  ExtensionHandle* h = halvex::load_extension_by_name("linkedprobe", &error);
  ASSERT_EQ(h, &g_probe_handle) << error;
  EXPECT_EQ(g_probe_kernel, halvex::extension_kernel());
  h->release(h);
  EXPECT_EQ(g_probe_releases, 1);
  // A name nobody registered is still looked for in the folder only.
  EXPECT_EQ(halvex::load_library("linkedprobe2", &error), nullptr);
}

struct SinkCapture {
  std::u16string text;
  int calls = 0;
};
int sink_write(void* ctx, const char16_t* text, size_t units) {
  auto* s = static_cast<SinkCapture*>(ctx);
  s->text.append(text, units);
  s->text += u'|';
  ++s->calls;
  return 0;
}

TEST(ExtensionKernel, JournalKeepsEntriesUntilReplayed) {
  TestHost host;
  ExtensionKernel* k = host.host()->kernel;
  JournalOptions opt{sizeof(JournalOptions), 1024000};
  Journal* j = k->ops->create_journal(k, &opt, 0, "test journal");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->ops->has_entries(j), 0);
  j->ops->write_text(j, SEV_NOTE, u"hello", 5);
  HostMsgArg arg = host_arg_int(7);
  j->ops->log(j, SEV_ERROR, 0x877FFFFF, &arg, 1);  // an id without a text
  EXPECT_EQ(j->ops->has_entries(j), 1);
  SinkCapture cap;
  JournalSink sink{&cap, sink_write};
  j->ops->set_option(j, JOURNAL_OPTION_SINK, &sink);
  EXPECT_EQ(j->ops->replay(j), 0);
  EXPECT_EQ(cap.calls, 2);
  EXPECT_EQ(cap.text.substr(0, 6), u"hello|");
  EXPECT_EQ(cap.text.substr(6, 3), u"%1z");  // error entries carry their class code
  EXPECT_EQ(j->ops->has_entries(j), 0);
  j->ops->release(j);
}

// A journal that fills up writes what it holds to the log and goes on: the
// log and the replay together show every entry once, in order, warnings
// included (a full journal used to drop every later entry silently).
TEST(ExtensionKernel, FullJournalGoesToTheLogAndLosesNothing) {
  TestHost host;
  ExtensionKernel* k = host.host()->kernel;
  JournalOptions opt{sizeof(JournalOptions), 64};  // 32 UTF-16 units
  Journal* j = k->ops->create_journal(k, &opt, 0, "small journal");
  ASSERT_NE(j, nullptr);
  std::string expected;
  for (int i = 1; i <= 12; ++i) {
    std::u16string t = u"%3zstratum " + std::u16string(1, char16_t(u'a' + i));
    EXPECT_EQ(j->ops->write_text(j, 0, t.data(), t.size()), 0);
    expected += "NOTE: stratum " + std::string(1, char('a' + i)) + "\n";
  }
  // An entry longer than the whole journal.
  std::u16string longer = u"%2z" + std::u16string(40, u'w');
  EXPECT_EQ(j->ops->write_text(j, 0, longer.data(), longer.size()), 0);
  expected += "WARNING: " + std::string(40, 'w') + "\n";
  std::u16string last = u"%2zthe last stratum did not converge";
  EXPECT_EQ(j->ops->write_text(j, 0, last.data(), last.size()), 0);
  expected += "WARNING: the last stratum did not converge\n";

  std::string logged = host.take_log();
  SinkCapture cap;
  JournalSink sink{&cap, sink_write};
  j->ops->set_option(j, JOURNAL_OPTION_SINK, &sink);
  EXPECT_EQ(j->ops->replay(j), 0);
  // What the replay hands over, written as the log writes it.
  for (size_t at = 0; at < cap.text.size();) {
    size_t bar = cap.text.find(u'|', at);
    std::u16string e = cap.text.substr(at, bar - at);
    std::string line = e.substr(0, 3) == u"%2z" ? "WARNING: " : e.substr(0, 3) == u"%3z" ? "NOTE: " : "";
    for (size_t i = line.empty() ? 0 : 3; i < e.size(); ++i) line += static_cast<char>(e[i]);
    logged += line + "\n";
    at = bar + 1;
  }
  EXPECT_EQ(logged, expected);
  j->ops->release(j);
}

std::atomic<int> g_ran{0};
int worker(void* arg) {
  g_ran += *static_cast<int*>(arg);
  return 5;
}

TEST(ExtensionKernel, ThreadsSignalTheirCompletionEvent) {
  TestHost host;
  ExtensionKernel* k = host.host()->kernel;
  int initial = 0;
  KernelEvent* done = k->ops->create_event(k, &initial, 0, 0);
  int add = 3;
  ThreadRequest r{worker, &add, done, 0};
  g_ran = 0;
  KernelThread* t = k->ops->create_thread(k, &r, 0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(done->ops->wait(done, 10000), 0);
  EXPECT_EQ(t->ops->join(t), 5);
  EXPECT_EQ(g_ran.load(), 3);
  EXPECT_NE(k->ops->current_thread(k), nullptr);  // the host thread has one too
  t->ops->release(t);
  done->ops->release(done);
}

TEST(ExtensionKernel, ReadsNumericAndTextOptions) {
  TestHost host;
  ExtensionKernel* k = host.host()->kernel;
  std::u16string key = u"host.cpucount";
  double v = 0;
  size_t size = 0;
  EXPECT_EQ(k->ops->read_option(k, key.data(), key.size(), KERNEL_OPTION_NUMERIC, &v, &size), 0);
  EXPECT_GE(v, 1.0);
  std::u16string enc = u"VQNLS.HUB_SESSION_CEI";
  char16_t text[32];
  size = 32;
  EXPECT_EQ(k->ops->read_option(k, enc.data(), enc.size(), KERNEL_OPTION_TEXT, text, &size), 0);
  EXPECT_EQ(std::u16string(text), u"UTF-8");
  std::u16string none = u"NO.SUCH.OPTION";
  EXPECT_NE(k->ops->read_option(k, none.data(), none.size(), KERNEL_OPTION_NUMERIC, &v, &size), 0);
}

}  // namespace
