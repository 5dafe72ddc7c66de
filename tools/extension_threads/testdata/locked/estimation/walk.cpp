// A stream walked ahead on a thread of its own, its states under a lock.
#include <mutex>
#include <thread>

struct Walk {
  std::mutex m;
  std::thread t;
};

void keep(Walk* w) { std::lock_guard<std::mutex> lock(w->m); }
