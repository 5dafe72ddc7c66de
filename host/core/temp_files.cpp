#include "host/core/temp_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace halvex {
namespace {

// A step writes a handful of files at a time (each output data set and its
// sidecar, the report); the table leaves ample room.
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { SLOT_FREE = 0, SLOT_FILLING = 1, SLOT_READY = 2 };

struct Slot {
  std::atomic<int> state{SLOT_FREE};
  std::atomic<bool> rename_to_target{false};
  char path[kPathBytes];
  char target[kPathBytes];
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads slot states");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_and_reraise(int sig) {
  int saved = errno;
  for (Slot& s : g_slots)
    if (s.state.load(std::memory_order_acquire) == SLOT_READY &&
        !(s.rename_to_target.load(std::memory_order_acquire) && rename(s.path, s.target) == 0))
      unlink(s.path);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  errno = saved;
  // The signal is blocked while its handler runs: it is delivered, with its
  // default action, as soon as the handler returns.
  raise(sig);
}

}  // namespace

int temp_file_register(const std::string& path) { return temp_file_register_rename(path, ""); }

int temp_file_register_rename(const std::string& path, const std::string& target) {
  if (path.empty() || path.size() >= kPathBytes || target.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = SLOT_FREE;
    if (!g_slots[i].state.compare_exchange_strong(expected, SLOT_FILLING, std::memory_order_acq_rel)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    std::memcpy(g_slots[i].target, target.c_str(), target.size() + 1);
    g_slots[i].rename_to_target.store(!target.empty(), std::memory_order_release);
    g_slots[i].state.store(SLOT_READY, std::memory_order_release);
    return i;
  }
  return -1;
}

void temp_file_drop_rename(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].rename_to_target.store(false, std::memory_order_release);
}

void temp_file_release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(SLOT_FREE, std::memory_order_release);
}

std::vector<std::string> temp_files_registered() {
  std::vector<std::string> out;
  for (const Slot& s : g_slots)
    if (s.state.load(std::memory_order_acquire) == SLOT_READY) out.emplace_back(s.path);
  return out;
}

void temp_files_install_signal_handlers() {
  for (int sig : kSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the parent set to be ignored (nohup, a shell's background
    // job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace halvex
