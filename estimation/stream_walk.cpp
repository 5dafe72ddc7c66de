// The stream walked ahead: one thread keeps the piece states batch after
// batch (keep_piece_states, as the serial loop moves the stream on) and
// says so under a lock; the batches wait for theirs.
#include "estimation/stream_walk.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "estimation/replicate_draws.h"

namespace {

// States kept at most (224 bytes each): 1,000 imputations of many units
// need about 1,050; beyond, the replicates walk the stream themselves.
constexpr int64_t kMaxWalkStates = int64_t{1} << 16;

}  // namespace

struct StreamWalk {
  RngState from;
  int32_t count;
  int64_t units;
  bool draw;
  int32_t threads;                   // the threads the pieces are cut for
  std::vector<int64_t> first_state;  // per batch: its first state
  std::vector<RngState> states;      // every piece's state, batch after batch
  std::vector<char> usable;          // per batch: the stream read so far
  RngState end{};
  std::mutex lock;
  std::condition_variable kept;
  int32_t batches_kept = 0;  // under lock
  bool ended = false;        // under lock
  std::atomic<bool> stop{false};
  std::thread thread;

  int32_t batch_count() const { return static_cast<int32_t>(first_state.size()) - 1; }

  void walk() {
    RngState stream = from;
    bool ok = true;
    for (int32_t b = 0; b < batch_count() && !stop.load(std::memory_order_relaxed); ++b) {
      const int32_t n = std::min(kReplicateBatch, count - b * kReplicateBatch);
      const int32_t pieces = replicate_pieces(n, units, threads);
      RngState* out = states.data() + first_state[static_cast<size_t>(b)];
      for (int32_t k = 0; k < n && !stop.load(std::memory_order_relaxed); ++k)
        if (!keep_piece_states(&stream, 1, pieces, units, draw, out + static_cast<int64_t>(k) * pieces)) ok = false;
      if (stop.load(std::memory_order_relaxed)) break;  // nobody waits for the rest
      std::lock_guard<std::mutex> g(lock);
      usable[static_cast<size_t>(b)] = ok ? 1 : 0;
      batches_kept = b + 1;
      kept.notify_all();
    }
    std::lock_guard<std::mutex> g(lock);
    end = stream;
    ended = true;
    kept.notify_all();
  }
};

bool stream_walk_worth(int32_t count, int64_t units, int32_t threads) {
  constexpr double kMinDraws = 4.0e6;
  return threads >= 4 && static_cast<double>(count) * static_cast<double>(units) >= kMinDraws;
}

StreamWalk* stream_walk_start(const RngState& from, int32_t count, int64_t units, bool draw, int32_t threads) {
  if (threads < 2 || count < 1 || units < 1) return nullptr;
  auto* w = new (std::nothrow) StreamWalk;
  if (w == nullptr) return nullptr;
  w->from = from;
  w->count = count;
  w->units = units;
  w->draw = draw;
  w->threads = threads;
  try {
    int64_t total = 0;
    w->first_state.push_back(0);
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(kReplicateBatch, count - done);
      total += static_cast<int64_t>(n) * replicate_pieces(n, units, threads);
      if (total > kMaxWalkStates) {
        delete w;
        return nullptr;
      }
      w->first_state.push_back(total);
      done += n;
    }
    w->states.resize(static_cast<size_t>(total));
    w->usable.assign(static_cast<size_t>(w->batch_count()), 0);
    w->thread = std::thread([w] { w->walk(); });
  } catch (const std::bad_alloc&) {
    delete w;
    return nullptr;
  } catch (const std::system_error&) {
    delete w;
    return nullptr;
  }
  return w;
}

bool stream_walk_matches(const StreamWalk* w, const RngState& from, int32_t count, int64_t units, bool draw) {
  return w != nullptr && std::memcmp(&w->from, &from, sizeof from) == 0 && w->count == count && w->units == units &&
         w->draw == draw;
}

int32_t stream_walk_threads(const StreamWalk* w) { return w->threads; }

const RngState* stream_walk_states(StreamWalk* w, int32_t first, bool* usable) {
  const int32_t b = first / kReplicateBatch;
  std::unique_lock<std::mutex> g(w->lock);
  w->kept.wait(g, [&] { return w->batches_kept > b; });
  *usable = w->usable[static_cast<size_t>(b)] != 0;
  return w->states.data() + w->first_state[static_cast<size_t>(b)];
}

RngState stream_walk_end(StreamWalk* w, bool* usable) {
  std::unique_lock<std::mutex> g(w->lock);
  w->kept.wait(g, [&] { return w->ended; });
  *usable = w->batch_count() == 0 || w->usable.back() != 0;
  return w->end;
}

void stream_walk_stop(StreamWalk* w) {
  if (w == nullptr) return;
  w->stop.store(true, std::memory_order_relaxed);
  if (w->thread.joinable()) w->thread.join();
  delete w;
}
