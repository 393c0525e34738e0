#pragma once

#include <cstdint>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

// A plain HTTP/1.1 server on 127.0.0.1 for the figures: keep-alive, one write per answer, so the
// figures show the client's cost rather than the server's. "/small" answers "hello" (text/plain);
// "/big/N" answers N bytes with their Content-Length; anything else 404. It runs on a thread of
// its own until the object goes.
namespace kelo::net::bench {

class SmallHttpServer {
 public:
  SmallHttpServer();
  SmallHttpServer(const SmallHttpServer&) = delete;
  SmallHttpServer& operator=(const SmallHttpServer&) = delete;
  ~SmallHttpServer();

  std::uint16_t port() const { return port_; }

 private:
  boost::asio::awaitable<void> listen();
  boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kelo::net::bench
