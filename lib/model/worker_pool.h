#pragma once
// A few threads that live as long as the program, to share out the work of one picture or
// projection: such work is too short for threads started per call.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pld {

class WorkerPool {
 public:
  // The program's pool: up to three helpers, fewer on a smaller machine.
  static WorkerPool& Shared();

  explicit WorkerPool(std::size_t helpers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many parts run side by side: the helpers and the calling thread.
  std::size_t Width() const { return m_helpers.size() + 1; }

  // Runs part(0) .. part(parts - 1) and returns when all are done; the calling thread takes parts
  // too. Parts must not throw. While another thread's run is in progress, or from within a part,
  // all parts run on the calling thread.
  void Run(std::size_t parts, const std::function<void(std::size_t)>& part);

 private:
  void Serve();
  void Take(std::unique_lock<std::mutex>& lock, unsigned long generation);

  std::vector<std::thread> m_helpers;
  std::mutex m_run;  // one run at a time
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  const std::function<void(std::size_t)>* m_part = nullptr;
  std::size_t m_parts = 0, m_next = 0, m_finished = 0;
  unsigned long m_generation = 0;
  bool m_stop = false;
};

}  // namespace pld
