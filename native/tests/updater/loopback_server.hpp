/*
 * Serves set HTTP answers on a kernel-chosen loopback port from one thread started by the
 * constructor. Tests map a path to an Answer with set, build addresses with url and count requests
 * with hits. answers_ and hits_ are shared with that thread under mutex_. The destructor sets
 * stop_ and joins; the accept loop and any delay check stop_ every 10 to 50 ms, so it returns
 * promptly.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: one connection at a time, each
// closed after its answer; paths answer what the test set, anything else 404.
namespace kelo::updater::test_support {

struct Answer {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::string body;
  bool send_length = true;  // false: no Content-Length, the end of the body is the close
  // The delay is spent before the head is sent, and it ends early when the server stops.
  std::chrono::milliseconds delay{0};
  std::string location = {};  // a Location header, for redirects
};

class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind picks a free port, which getsockname reads back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // Any setup failure aborts the whole test process.
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  void set(const std::string& path, Answer answer) {
    const std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int hits(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    const auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms timeout keeps stop_ checked even when no client connects.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Connections are answered one after another on this thread, so a delayed answer holds back
      // the next client.
      answer(connection);
      close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, and never reads a body. A client that
    // closes early or stays silent for 2 seconds gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    // The path lies between the first two spaces. For "GET /a HTTP/1.1", start is 4, the next
    // space is at 6, and the path is "/a".
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    Answer found{404, "text/plain", "not here"};
    {
      const std::lock_guard lock(mutex_);
      // Every request is counted, including one for a path with no answer set.
      ++hits_[path];
      // A copy is taken so the lock is not held while waiting and sending.
      if (const auto it = answers_.find(path); it != answers_.end()) found = it->second;
    }
    const auto until = std::chrono::steady_clock::now() + found.delay;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The reason phrase is always Answer, whatever the status.
    std::string head = "HTTP/1.1 " + std::to_string(found.status) +
                       " Answer\r\nContent-Type: " + found.content_type +
                       "\r\nConnection: close\r\n";
    if (!found.location.empty()) head += "Location: " + found.location + "\r\n";
    if (found.send_length) head += "Content-Length: " + std::to_string(found.body.size()) + "\r\n";
    const std::string whole = head + "\r\n" + found.body;
    std::size_t sent = 0;
    while (sent < whole.size()) {
      const ssize_t count =
          send(connection, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
    // Half-closing tells the client where a body sent without Content-Length ends.
    shutdown(connection, SHUT_WR);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace kelo::updater::test_support
