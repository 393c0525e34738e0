#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/thread_pool.hpp>

namespace kelo {

// The asynchronous runtime of the command tasks: worker threads for the tasks themselves and a
// separate pool for work that blocks (credential-store calls, system DNS look-ups), so a slow
// blocking call never holds up a task.
class Runtime {
 public:
  Runtime(std::size_t workers, std::size_t blocking_threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for the work already started.
  ~Runtime();

  // Starts `task` detached on a worker; nothing waits for it or cancels it.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

  boost::asio::thread_pool::executor_type executor() { return workers_.get_executor(); }
  boost::asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

  // Waits until every task started so far (and what they started) has run. For tests.
  void wait();

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

}  // namespace kelo
