#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace kelo::net::testing {

// A DNS-over-HTTPS endpoint on loopback: HTTPS with the test PKI's "good" certificate
// (localhost, tls.kelo.test, 127.0.0.1, ::1), HTTP/1.1, answers from a handler. It runs on a
// thread of its own until the object goes.
class FakeDohServer {
 public:
  struct Reply {
    unsigned status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  struct Seen {
    std::string target;
    std::vector<std::string> accept;  // every Accept value sent
  };
  using Handler = std::function<Reply(const std::string& target)>;

  FakeDohServer(const std::string& address, Handler handler);
  FakeDohServer(const FakeDohServer&) = delete;
  FakeDohServer& operator=(const FakeDohServer&) = delete;
  ~FakeDohServer();

  std::uint16_t port() const { return port_; }
  std::vector<Seen> seen() const;

 private:
  boost::asio::awaitable<void> listen();
  boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);
  void record(Seen seen);

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

}  // namespace kelo::net::testing
