#include "lib/runtime.hpp"

#include <utility>

#include <boost/asio/post.hpp>

namespace kelo {

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads, std::size_t transfer_threads)
    : workers_(workers), blocking_(blocking_threads), transfers_(transfer_threads) {}

Runtime::~Runtime() {
  wait();
}

void Runtime::spawn(std::function<void()> task) {
  boost::asio::post(workers_, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
  boost::asio::post(blocking_, std::move(task));
}

void Runtime::spawn_transfer(std::function<void()> task) {
  boost::asio::post(transfers_, std::move(task));
}

void Runtime::wait() {
  workers_.wait();
  blocking_.wait();
  transfers_.wait();
}

}  // namespace kelo
