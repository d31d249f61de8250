#include "io/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qub::detail {
namespace {

thread_local bool tInPart = false;

// One run: parts are handed out by a counter, so each thread takes the next one it can.
struct Job {
  const std::function<void(size_t)>* part;
  size_t parts;
  std::atomic<size_t> next{0};
  size_t done = 0;      // guarded by the pool's mutex
  unsigned active = 0;  // helpers still holding the job; the caller's frame outlives them
};

class Pool {
 public:
  // Up to three helpers, as the viewer's own pool: reading shares the machine with the viewer.
  Pool() {
    const size_t helpers = std::min<size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (size_t i = 0; i < helpers; ++i) {
      try {
        m_threads.emplace_back(&Pool::Serve, this);
      } catch (const std::system_error&) {
        break;  // fewer helpers: the caller does more itself
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  size_t Width() const { return m_threads.size() + 1; }

  void Run(size_t parts, const std::function<void(size_t)>& part) {
    std::unique_lock<std::mutex> alone(m_run, std::defer_lock);
    if (parts <= 1 || m_threads.empty() || tInPart || !alone.try_lock()) {
      for (size_t k = 0; k < parts; ++k) part(k);
      return;
    }
    Job job;
    job.part = &part;
    job.parts = parts;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_job = &job;
      ++m_serial;
    }
    m_wake.notify_all();
    const size_t mine = Work(job);
    std::unique_lock<std::mutex> lock(m_mutex);
    job.done += mine;
    m_finished.wait(lock, [&] { return job.done == job.parts && job.active == 0; });
    m_job = nullptr;
  }

 private:
  static size_t Work(Job& job) {
    tInPart = true;
    size_t n = 0;
    for (size_t k; (k = job.next.fetch_add(1)) < job.parts; ++n) (*job.part)(k);
    tInPart = false;
    return n;
  }

  void Serve() {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || (m_job && m_serial != seen); });
      if (m_stop) return;
      seen = m_serial;
      Job& job = *m_job;
      ++job.active;
      lock.unlock();
      const size_t mine = Work(job);
      lock.lock();
      job.done += mine;
      --job.active;
      if (job.done == job.parts && job.active == 0) m_finished.notify_all();
    }
  }

  std::vector<std::thread> m_threads;
  std::mutex m_run;  // one run at a time
  std::mutex m_mutex;
  std::condition_variable m_wake, m_finished;
  Job* m_job = nullptr;
  unsigned long m_serial = 0;
  bool m_stop = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void RunParts(size_t parts, const std::function<void(size_t)>& part) { ThePool().Run(parts, part); }

size_t PartsAtOnce() { return ThePool().Width(); }

}  // namespace qub::detail
