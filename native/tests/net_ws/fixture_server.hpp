#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <sys/socket.h>

namespace kelo::net::ws::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// What the fixture server does with each connection it accepts.
enum class Behaviour {
  kEcho,            // echoes text messages
  kRecord,          // logs "text:<data>" for every text message
  kCloseWithCode,   // closes at once with 4401 "unauthorized"
  kCloseEmpty,      // closes at once with a close frame without payload
  kDropTcp,         // drops the TCP connection without a close frame
  kOtherFrames,     // a binary message, a ping, the text "after", then close 1000 "bye"
  kStall,           // accepts TCP and never answers
  kGatedHandshake,  // reads the upgrade request, logs "request", answers once the gate opens
  kIgnoreClose,     // after the handshake reads raw bytes and never answers a close frame
};

// A WebSocket server on loopback, one thread per connection, with a log of what it saw:
// "close:<code>" ("close:none" for a close frame without payload) when the client closed,
// "ended" when the connection ended otherwise.
class FixtureServer {
 public:
  FixtureServer(Behaviour behaviour, std::shared_ptr<asio::ssl::context> tls = nullptr,
                const char* address = "127.0.0.1")
      : behaviour_(behaviour), tls_(std::move(tls)), acceptor_(io_) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FixtureServer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    accept_thread_.join();
    for (auto& thread : connection_threads_) thread.join();
  }

  std::uint16_t port() const { return port_; }

  void open_gate() {
    {
      const std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }

  std::vector<std::string> log() const {
    const std::lock_guard lock(mutex_);
    return log_;
  }

  bool wait_for_log(const std::string& entry,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& line : log_) {
        if (line == entry) return true;
      }
      return false;
    });
  }

 private:
  void accept_loop() {
    for (;;) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      const std::lock_guard lock(mutex_);
      if (ec || stopping_) return;
      connection_fds_.push_back(socket.native_handle());
      connection_threads_.emplace_back(
          [this, s = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
            const int fd = s->native_handle();
            serve(std::move(*s));
            const std::lock_guard done_lock(mutex_);
            std::erase(connection_fds_, fd);
          });
    }
  }

  void add_log(std::string line) {
    {
      const std::lock_guard lock(mutex_);
      log_.push_back(std::move(line));
    }
    changed_.notify_all();
  }

  void wait_until(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || condition(); });
  }

  void serve(tcp::socket socket) {
    if (behaviour_ == Behaviour::kStall) {
      wait_until([] { return false; });
      return;
    }
    if (behaviour_ == Behaviour::kDropTcp && !tls_) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      beast::error_code ec;
      ws.accept(ec);
      ws.next_layer().close();
      return;
    }
    if (tls_) {
      websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), *tls_);
      beast::error_code ec;
      ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
      if (ec) return add_log("tls failed");
      run(ws);
    } else {
      websocket::stream<tcp::socket> ws(std::move(socket));
      run(ws);
    }
  }

  template <class Ws>
  void run(Ws& ws) {
    beast::error_code ec;
    if (behaviour_ == Behaviour::kGatedHandshake) {
      beast::flat_buffer buffer;
      beast::http::request<beast::http::string_body> request;
      beast::http::read(ws.next_layer(), buffer, request, ec);
      if (ec) return add_log("ended");
      add_log("request");
      wait_until([this] { return gate_open_; });
      ws.accept(request, ec);
    } else {
      ws.accept(ec);
    }
    if (ec) return add_log("ended");
    switch (behaviour_) {
      case Behaviour::kCloseWithCode:
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(4401), "unauthorized"),
                 ec);
        break;
      case Behaviour::kCloseEmpty:
        ws.close(websocket::close_reason(), ec);
        break;
      case Behaviour::kIgnoreClose:
        for (char byte = 0; !ec;) ws.next_layer().read_some(asio::buffer(&byte, 1), ec);
        return add_log("ended");
      case Behaviour::kOtherFrames:
        ws.binary(true);
        ws.write(asio::buffer(std::string("binary")), ec);
        ws.ping(websocket::ping_data("p"), ec);
        ws.text(true);
        ws.write(asio::buffer(std::string("after")), ec);
        ws.close(websocket::close_reason(websocket::close_code::normal, "bye"), ec);
        break;
      default:
        break;
    }
    read_until_end(ws);
  }

  template <class Ws>
  void read_until_end(Ws& ws) {
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec == websocket::error::closed) {
        const auto code = ws.reason().code;
        return add_log(code == websocket::close_code::none ? "close:none"
                                                           : "close:" + std::to_string(code));
      }
      if (ec) return add_log("ended");
      const std::string text = beast::buffers_to_string(buffer.data());
      if (behaviour_ == Behaviour::kRecord) add_log("text:" + text);
      if (behaviour_ == Behaviour::kEcho) {
        ws.text(true);
        ws.write(asio::buffer(text), ec);
      }
    }
  }

  const Behaviour behaviour_;
  const std::shared_ptr<asio::ssl::context> tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool gate_open_ = false;
  std::vector<std::string> log_;
  std::vector<int> connection_fds_;
  std::vector<std::thread> connection_threads_;
};

}  // namespace kelo::net::ws::test
