#include "small_http_server.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace kelo::net::bench {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;

constexpr std::string_view kSmallAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kBigPrefix = "/big/";

}  // namespace

SmallHttpServer::SmallHttpServer()
    : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // Binding to port 0 lets the system choose a free port, so the real port has to be read back
  // from the bound acceptor.
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, listen(), asio::detached);
  // The accept loop is already queued, so `run()` has pending work and keeps going until `stop()`.
  thread_ = std::thread([this] { io_.run(); });
}

SmallHttpServer::~SmallHttpServer() {
  // `stop()` makes `run()` return on the server thread, and the join waits for that before any
  // member is destroyed.
  io_.stop();
  thread_.join();
}

asio::awaitable<void> SmallHttpServer::listen() {
  for (;;) {
    asio::ip::tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
    // Turning off Nagle's algorithm sends small answers at once rather than holding them back.
    socket.set_option(asio::ip::tcp::no_delay(true));
    asio::co_spawn(io_, session(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> SmallHttpServer::session(asio::ip::tcp::socket socket) {
  try {
    // The buffer lives across requests because a read can take in bytes that belong to the next
    // pipelined request.
    boost::beast::flat_buffer buffer;
    // This single 1 MiB block is reused for every large body. For example, "/big/2500000" is
    // written as 1048576 + 1048576 + 402848 bytes.
    const std::vector<char> chunk(std::size_t{1} << 20, 'x');
    for (;;) {
      http::request<http::empty_body> request;
      // A closed connection or a malformed request throws here, and the catch below ends the
      // session.
      co_await http::async_read(socket, buffer, request, use_awaitable);
      const std::string_view target(request.target().data(), request.target().size());
      std::size_t size = 0;
      const char* digits = target.data() + kBigPrefix.size();
      // `from_chars` parses only the leading digits. "/big/12abc" therefore answers 12 bytes,
      // "/big/" answers 404, and "/big/0" sends the head alone.
      if (target == "/small") {
        co_await asio::async_write(socket, asio::buffer(kSmallAnswer), use_awaitable);
      } else if (target.starts_with(kBigPrefix) &&
                 std::from_chars(digits, target.data() + target.size(), size).ec == std::errc()) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(head), use_awaitable);
        for (std::size_t left = size; left > 0;) {
          const std::size_t n = std::min(left, chunk.size());
          co_await asio::async_write(socket, asio::buffer(chunk.data(), n), use_awaitable);
          left -= n;
        }
      } else {
        co_await asio::async_write(socket, asio::buffer(kNotFound), use_awaitable);
      }
    }
  } catch (const std::exception&) {
    // The client closed its connection.
  }
}

}  // namespace kelo::net::bench
