// The extension framework on std::thread, std::mutex and the C runtime's
// dynamic loader.
#include "host/core/extension_kernel_impl.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "host/core/catalog.h"
#include "host/core/library_dir.h"
#include "host/core/log.h"
#include "host/core/pools.h"
#include "host/core/session.h"

namespace halvex {

namespace {

bool g_nls_enabled = true;

std::string ascii_of(const char16_t* s, size_t units) {
  std::string out;
  if (!s) return out;
  for (size_t i = 0; i < units && s[i]; ++i) out += s[i] < 128 ? static_cast<char>(s[i]) : '?';
  return out;
}

std::u16string utf16_of_ascii(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// ---- events ----------------------------------------------------------------
struct EventImpl {
  KernelEvent base;
  std::mutex m;
  std::condition_variable cv;
  bool state = false;
};
EventImpl* ev(KernelEvent* e) { return reinterpret_cast<EventImpl*>(e); }
// Waits for any one of several events sleep here; every set wakes them.
std::mutex g_any_m;
std::condition_variable g_any_cv;
void event_release(KernelEvent* e) { delete ev(e); }
void event_set(KernelEvent* e) {
  {
    std::lock_guard<std::mutex> lock(ev(e)->m);
    ev(e)->state = true;
    ev(e)->cv.notify_all();
  }
  std::lock_guard<std::mutex> any(g_any_m);
  g_any_cv.notify_all();
}
void event_reset(KernelEvent* e) {
  std::lock_guard<std::mutex> lock(ev(e)->m);
  ev(e)->state = false;
}
int event_wait(KernelEvent* e, int timeout_ms) {
  std::unique_lock<std::mutex> lock(ev(e)->m);
  if (timeout_ms < 0) {
    ev(e)->cv.wait(lock, [&] { return ev(e)->state; });
    return 0;
  }
  return ev(e)->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ev(e)->state; }) ? 0 : 1;
}
const KernelEventOps kEventOps = {sizeof(KernelEventOps), event_release, event_set, event_reset, event_wait};

// ---- journals -----------------------------------------------------------------
struct JournalImpl {
  Journal base;
  std::mutex m;
  std::string name;
  size_t capacity = 0;
  size_t used = 0;
  std::vector<std::pair<int, std::u16string>> entries;
  JournalSink* sink = nullptr;
};
JournalImpl* jn(Journal* j) { return reinterpret_cast<JournalImpl*>(j); }

std::u16string utf16_of_utf8(const std::string& s) {
  NlsService* nls = nls_service();
  if (nls) {
    std::u16string out(s.size() + 1, u'\0');
    long n = nls->ops->to_utf16(nls, s.data(), s.size(), out.data(), out.size());
    if (n >= 0) {
      out.resize(size_t(n));
      return out;
    }
  }
  return utf16_of_ascii(s);
}

// Session-encoded text of a journal entry (low bytes without a language
// service, as when the journal is replayed).
std::string session_text_of(const std::u16string& text) {
  if (text.empty()) return {};
  NlsService* nls = nls_service();
  if (nls && nls->ops && nls->ops->from_utf16) {
    // UTF-8 takes at most three bytes per UTF-16 unit.
    std::string out(text.size() * 3 + 1, '\0');
    long n = nls->ops->from_utf16(nls, text.data(), text.size(), out.data(), out.size());
    if (n >= 0) {
      out.resize(size_t(n));
      return out;
    }
  }
  std::string out;
  for (char16_t u : text) out += static_cast<char>(u & 0xFF);
  return out;
}

// Writes one entry to the host's log: a leading "%1z", "%2z" or "%3z" is its
// class; a block's end marker (eight 0x05 units) shows nothing.
void log_journal_entry(const std::u16string& text) {
  static const std::u16string kEndMarker(8, u'\x05');
  const size_t n = kEndMarker.size();
  if (text.size() >= n && text.compare(text.size() - n, n, kEndMarker) == 0) return;
  int cls = LOG_PLAIN;
  size_t skip = 0;
  if (text.size() >= 3 && text[0] == u'%' && text[1] >= u'1' && text[1] <= u'3' && text[2] == u'z') {
    cls = text[1] - u'0';
    skip = 3;
  }
  log_line(cls, session_text_of(text.substr(skip)).c_str());
}

void journal_release(Journal* j) { delete jn(j); }
int journal_add(Journal* j, int severity, std::u16string text) {
  std::lock_guard<std::mutex> lock(jn(j)->m);
  size_t bytes = text.size() * 2;
  // A full journal is written to the log in its order, and starts empty
  // again: no message is lost, and the log shows the estimate's messages
  // in the order they were made. An entry larger than the whole journal
  // goes to the log at once.
  if (jn(j)->capacity && jn(j)->used + bytes > jn(j)->capacity) {
    for (const auto& e : jn(j)->entries) log_journal_entry(e.second);
    jn(j)->entries.clear();
    jn(j)->used = 0;
    if (bytes > jn(j)->capacity) {
      log_journal_entry(text);
      return 0;
    }
  }
  jn(j)->used += bytes;
  jn(j)->entries.emplace_back(severity, std::move(text));
  return 0;
}
int journal_write_text(Journal* j, int severity, const char16_t* text, size_t units) {
  return journal_add(j, severity, std::u16string(text ? text : u"", text ? units : 0));
}
int journal_format_message(Journal*, uint32_t id, const HostMsgArg* args, int nargs, char16_t* out, size_t out_units) {
  if (!out || out_units == 0) return -1;
  std::u16string t = utf16_of_utf8(catalog_format(-1, id, args, nargs));
  size_t n = std::min(t.size(), out_units - 1);
  std::memcpy(out, t.data(), n * sizeof(char16_t));
  out[n] = 0;
  return static_cast<int>(n);
}
int journal_log(Journal* j, int severity, uint32_t id, const HostMsgArg* args, int nargs) {
  std::string prefix = severity >= SEV_ERROR ? "%1z" : severity == SEV_WARNING ? "%2z" : "%3z";
  return journal_add(j, severity, utf16_of_utf8(prefix + catalog_format(-1, id, args, nargs)));
}
int journal_has_entries(Journal* j) {
  std::lock_guard<std::mutex> lock(jn(j)->m);
  return jn(j)->entries.empty() ? 0 : 1;
}
int journal_set_option(Journal* j, uint32_t option, void* value) {
  if (option != JOURNAL_OPTION_SINK) return -1;
  std::lock_guard<std::mutex> lock(jn(j)->m);
  jn(j)->sink = static_cast<JournalSink*>(value);
  return 0;
}
int journal_replay(Journal* j) {
  std::vector<std::pair<int, std::u16string>> entries;
  JournalSink* sink;
  {
    std::lock_guard<std::mutex> lock(jn(j)->m);
    entries.swap(jn(j)->entries);
    jn(j)->used = 0;
    sink = jn(j)->sink;
  }
  if (!sink) return -1;
  int rc = 0;
  for (auto& e : entries)
    if (sink->write(sink->context, e.second.data(), e.second.size()) != 0) rc = -1;
  return rc;
}
const JournalOps kJournalOps = {sizeof(JournalOps), journal_release,     journal_write_text, journal_format_message,
                                journal_log,        journal_has_entries, journal_set_option, journal_replay};

// ---- threads ----------------------------------------------------------------
struct ThreadImpl {
  KernelThread base;
  std::thread thread;
  int result = 0;
  bool joined = false;
};
thread_local KernelThread* t_current = nullptr;
ThreadImpl g_main_thread_object{};

ThreadImpl* th(KernelThread* t) { return reinterpret_cast<ThreadImpl*>(t); }
int thread_join(KernelThread* t) {
  if (!th(t)->joined && th(t)->thread.joinable()) th(t)->thread.join();
  th(t)->joined = true;
  return th(t)->result;
}
ThreadImpl g_default_object_storage{};
void thread_release(KernelThread* t) {
  if (t == &g_main_thread_object.base || t == &g_default_object_storage.base) return;
  thread_join(t);
  delete th(t);
}
// The wait of every thread object (and of the kernel's default object).
// Events are asked through their own operations, so events of other makes
// serve too: a wait for any one of several checks each without blocking,
// then sleeps until an event of this kernel is set, or a few milliseconds
// for the others.
int thread_wait(KernelThread*, int count, KernelEvent** events, int* signalled, uint8_t all, int timeout_ms) {
  if (count <= 0 || events == nullptr) return 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  auto left_ms = [&]() -> int {
    if (timeout_ms < 0) return -1;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return rest > 0 ? static_cast<int>(rest) : 0;
  };
  if (all) {
    for (int i = 0; i < count; ++i)
      if (int rc = events[i]->ops->wait(events[i], left_ms()); rc != 0) return rc;
    return 0;
  }
  if (count == 1) {
    const int rc = events[0]->ops->wait(events[0], timeout_ms);
    if (rc == 0 && signalled) *signalled = 0;
    return rc;
  }
  constexpr int kPollMs = 5;
  std::unique_lock<std::mutex> lock(g_any_m);
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (events[i]->ops->wait(events[i], 0) == 0) {
        if (signalled) *signalled = i;
        return 0;
      }
    }
    const int left = left_ms();
    if (left == 0) return 1;
    g_any_cv.wait_for(lock, std::chrono::milliseconds(left < 0 || left > kPollMs ? kPollMs : left));
  }
}
const KernelThreadOps kThreadOps = {sizeof(KernelThreadOps), thread_release, thread_join, thread_wait};

// ---- the kernel -----------------------------------------------------------------
KernelEvent* k_create_event(ExtensionKernel*, const int* initial_state, int, int) {
  auto* e = new EventImpl;
  e->base.ops = &kEventOps;
  e->state = initial_state && *initial_state;
  return &e->base;
}
Journal* k_create_journal(ExtensionKernel*, const JournalOptions* options, int, const char* name) {
  auto* j = new JournalImpl;
  j->base.ops = &kJournalOps;
  j->capacity = options ? options->capacity : 0;
  j->name = name ? name : "";
  return &j->base;
}
KernelPool* k_create_pool(ExtensionKernel*, const KernelPoolOptions*, KernelPool*, const char* name) {
  return kernel_pool_create(name);
}
ExtensionHandle* k_load_extension(ExtensionKernel*, const char16_t* name, size_t units, int) {
  std::string error;
  return load_extension_by_name(ascii_of(name, units).c_str(), &error);
}
// Null when the system will not start the thread (no memory for its stack,
// a limit on processes) or there is no memory for its record: callers then
// do the work without it.
KernelThread* k_create_thread(ExtensionKernel*, const ThreadRequest* request, int, int) {
  if (!request || !request->routine) return nullptr;
  auto* t = new (std::nothrow) ThreadImpl;
  if (t == nullptr) return nullptr;
  t->base.ops = &kThreadOps;
  ThreadRequest r = *request;
  try {
    t->thread = std::thread([t, r] {
      t_current = &t->base;
      t->result = r.routine(r.argument);
      if (r.completion) r.completion->ops->set(r.completion);
    });
  } catch (const std::exception&) {
    delete t;
    return nullptr;
  }
  return &t->base;
}
KernelThread* k_current_thread(ExtensionKernel*) {
  if (t_current) return t_current;
  g_main_thread_object.base.ops = &kThreadOps;
  return &g_main_thread_object.base;
}
int k_read_option(ExtensionKernel*, const char16_t* key, size_t units, int kind, void* value, size_t* size) {
  std::string k = ascii_of(key, units);
  if (kind == KERNEL_OPTION_NUMERIC) {
    double v;
    if (!option_number(k, &v)) return 1;
    if (value) *static_cast<double*>(value) = v;
    if (size) *size = sizeof(double);
    return 0;
  }
  if (kind == KERNEL_OPTION_TEXT) {
    const char* t = option_text(k);
    if (!t) return 1;
    std::u16string u = utf16_of_utf8(t);
    size_t cap = size ? *size : 0;
    if (value && cap > 0) {
      size_t n = std::min(u.size(), cap - 1);
      std::memcpy(value, u.data(), n * sizeof(char16_t));
      static_cast<char16_t*>(value)[n] = 0;
    }
    if (size) *size = u.size();
    return 0;
  }
  return 1;
}
NlsService* k_nls(ExtensionKernel*) { return g_nls_enabled ? nls_service() : nullptr; }
int k_query_status(ExtensionKernel*, int, int* out, uint32_t) {
  if (out) *out = 0;
  return 0;
}
KernelThread* k_default_object(ExtensionKernel*) {
  g_default_object_storage.base.ops = &kThreadOps;
  return &g_default_object_storage.base;
}

const ExtensionKernelOps kKernelOps = {sizeof(ExtensionKernelOps),
                                       k_create_event,
                                       k_create_journal,
                                       k_create_pool,
                                       k_load_extension,
                                       k_create_thread,
                                       k_current_thread,
                                       k_read_option,
                                       k_nls,
                                       k_query_status,
                                       k_default_object};
ExtensionKernel g_kernel_object{&kKernelOps};

// Framework release of an extension: the module's own release export, when
// it has one, frees what the extension made; the library stays loaded.
struct LoadedExtension {
  void* library;
  void (*own_release)(ExtensionHandle*);
};
void framework_release(ExtensionHandle* h) {
  if (!h) return;
  auto* le = static_cast<LoadedExtension*>(h->framework);
  h->framework = nullptr;
  if (le && le->own_release) le->own_release(h);
  delete le;
}

}  // namespace

ExtensionKernel* extension_kernel() { return &g_kernel_object; }

void kernel_set_nls_enabled(bool on) { g_nls_enabled = on; }

ExtensionHandle* load_extension_by_name(const char* name, std::string* error) {
  std::string err;
  void* lib = load_library(name ? name : "", &err);
  if (!lib) {
    if (error) *error = err;
    return nullptr;
  }
  // An extension of the framework's own protocol exports vqextent, which
  // takes the kernel; its factory then gets (ignored, parent). A host
  // extension's factory takes the kernel directly.
  using Entry = int (*)(ExtensionKernel*);
  using OwnFactory = ExtensionHandle* (*)(void*, KernelPool*);  // exactly the export's type
  using HostFactory = ExtensionHandle* (*)(ExtensionKernel*);
  void* factory_symbol = module_symbol(lib, name);
  if (!factory_symbol) {
    if (error) *error = std::string("no factory \"") + name + "\" in its library";
    return nullptr;
  }
  ExtensionHandle* h = nullptr;
  if (auto entry = reinterpret_cast<Entry>(module_symbol(lib, "vqextent"))) {
    if (entry(&g_kernel_object) != 0) {
      if (error) *error = std::string("the extension \"") + name + "\" refused the kernel";
      return nullptr;
    }
    h = reinterpret_cast<OwnFactory>(factory_symbol)(nullptr, nullptr);
  } else {
    h = reinterpret_cast<HostFactory>(factory_symbol)(&g_kernel_object);
  }
  if (!h) {
    if (error) *error = std::string("the factory of \"") + name + "\" returned nothing";
    return nullptr;
  }
  auto* le =
      new LoadedExtension{lib, reinterpret_cast<void (*)(ExtensionHandle*)>(module_symbol(lib, "vqext_release"))};
  h->release = framework_release;
  h->framework = le;
  return h;
}

std::vector<std::pair<int, std::u16string>> journal_entries(Journal* journal) {
  std::lock_guard<std::mutex> lock(jn(journal)->m);
  return jn(journal)->entries;
}

}  // namespace halvex
