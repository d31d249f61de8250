/*
 * Runs the parts of one job on a few long-lived helper threads and on the caller. Run publishes
 * the part function and count under m_mutex, bumps m_generation and wakes the helpers. Helpers in
 * Serve and the caller claim indices from m_next in Take, and the caller then waits on m_done
 * until m_finished reaches m_parts. m_run gives the helpers to one run at a time; any other run is
 * done serially.
 */
#include "model/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace pld {

namespace {
// Set while a thread is inside Take, so that a Run called from within a part runs serially instead
// of waiting on a pool it already belongs to.
thread_local bool tInPart = false;
}

WorkerPool& WorkerPool::Shared() {
  // hardware_concurrency may report 0, and max with 1 keeps the subtraction from wrapping. For
  // example, 8 cores give min(3, 7) = 3 helpers, and 1 core gives 0 helpers, so Run is serial.
  static WorkerPool pool(std::min<std::size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1));
  return pool;
}

WorkerPool::WorkerPool(std::size_t helpers) {
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      m_helpers.emplace_back(&WorkerPool::Serve, this);
    } catch (const std::system_error&) {  // fewer helpers: the callers do more themselves
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_helpers) t.join();
}

void WorkerPool::Take(std::unique_lock<std::mutex>& lock, unsigned long generation) {
  // Parts of this run only: a helper that wakes late must not take the next run's parts with the
  // part function of this one.
  tInPart = true;
  while (m_generation == generation && m_next < m_parts) {
    const std::size_t k = m_next++;
    // Read under the lock: Run clears m_part only after every part has finished, so the function
    // stays valid for the call below.
    const std::function<void(std::size_t)>& part = *m_part;
    lock.unlock();
    part(k);
    lock.lock();
    if (++m_finished == m_parts) m_done.notify_all();
  }
  tInPart = false;
}

void WorkerPool::Serve() {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // seen remembers the last run served, so each helper answers a run's wake-up at most once; a
    // helper that wakes after the parts are gone leaves Take at once.
    m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
    if (m_stop) return;
    seen = m_generation;
    Take(lock, seen);
  }
}

void WorkerPool::Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
  if (parts <= 1 || m_helpers.empty() || tInPart) {
    for (std::size_t k = 0; k < parts; ++k) part(k);
    return;
  }
  // try_to_lock: a second concurrent caller does not wait for the first run but does all its own
  // parts itself.
  std::unique_lock<std::mutex> run(m_run, std::try_to_lock);
  if (!run.owns_lock()) {
    for (std::size_t k = 0; k < parts; ++k) part(k);
    return;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_part = &part;
  m_parts = parts;
  m_next = 0;
  m_finished = 0;
  const unsigned long generation = ++m_generation;
  m_wake.notify_all();
  Take(lock, generation);
  // Waits for the parts that helpers still have in hand, not only for m_next to reach the end.
  m_done.wait(lock, [&] { return m_finished == m_parts; });
  m_part = nullptr;
}

}  // namespace pld
