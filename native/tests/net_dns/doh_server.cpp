#include "doh_server.hpp"

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace kelo::net::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

}  // namespace

FakeDohServer::FakeDohServer(const std::string& address, Handler handler)
    : tls_(asio::ssl::context::tls_server),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), 0)),
      handler_(std::move(handler)) {
  tls_.use_certificate_chain_file(KELO_TEST_PKI_DIR "/good-chain.pem");
  tls_.use_private_key_file(KELO_TEST_PKI_DIR "/good.key", asio::ssl::context::pem);
  port_ = acceptor_.local_endpoint().port();

  asio::co_spawn(io_, listen(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

FakeDohServer::~FakeDohServer() {
  io_.stop();
  thread_.join();
}

asio::awaitable<void> FakeDohServer::listen() {
  for (;;) {
    asio::ip::tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
    asio::co_spawn(io_, session(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> FakeDohServer::session(asio::ip::tcp::socket socket) {
  try {
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls_);
    co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, use_awaitable);
      Seen seen{std::string(request.target()), {}};
      const auto [first, last] = request.equal_range(http::field::accept);
      for (auto field = first; field != last; ++field) seen.accept.emplace_back(field->value());
      record(std::move(seen));
      const Reply reply = handler_(std::string(request.target()));
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
        co_await timer.async_wait(use_awaitable);
      }
      http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
      response.set(http::field::content_type, "application/dns-json");
      response.body() = reply.body;
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      co_await http::async_write(stream, response, use_awaitable);
      if (!request.keep_alive()) break;
    }
  } catch (const std::exception&) {
    // The client went away; the next connection gets a fresh session.
  }
}

std::vector<FakeDohServer::Seen> FakeDohServer::seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

void FakeDohServer::record(Seen seen) {
  const std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
}

}  // namespace kelo::net::testing
