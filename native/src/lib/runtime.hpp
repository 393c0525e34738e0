#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/thread_pool.hpp>

namespace kelo {

// The asynchronous runtime of the command tasks: worker threads for the tasks themselves and the
// WebSocket connections, a pool for short blocking work (credential-store calls, system DNS
// look-ups), and a pool for HTTP transfers, which hold their thread for as long as the transfer
// lasts. Neither kind of blocking work ever holds up a worker, so a large download cannot stall
// the realtime connection's reader.
class Runtime {
 public:
  // Transfers the page may run at once before the next one waits (images of a chat, uploads).
  static constexpr std::size_t kTransferThreads = 32;

  Runtime(std::size_t workers, std::size_t blocking_threads,
          std::size_t transfer_threads = kTransferThreads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for the work already started.
  ~Runtime();

  // Starts `task` detached on a worker; nothing waits for it or cancels it.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  void spawn_transfer(std::function<void()> task);

  boost::asio::thread_pool::executor_type executor() { return workers_.get_executor(); }
  boost::asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

  // Waits until every task started so far (and what they started) has run. For tests.
  void wait();

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
  boost::asio::thread_pool transfers_;
};

}  // namespace kelo
