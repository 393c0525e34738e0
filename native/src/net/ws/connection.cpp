#include "net/ws/connection.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/tls.hpp"
#include "net/ws/socket_address.hpp"
#include "net/ws/ws_event.hpp"
#include "net/ws/ws_texts.hpp"

namespace kelo::net::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<asio::ssl::stream<beast::tcp_stream>>;

constexpr std::size_t kMessageLimit = std::size_t{64} << 20;
constexpr std::size_t kWriteBufferBytes = std::size_t{128} << 10;
constexpr std::uint16_t kNoStatusCode = 1005;
constexpr std::uint16_t kAbnormalCode = 1006;
constexpr std::string_view kConnectionLost = "connection lost";

// One connection on one strand: first the connect steps (one handler each), then the reader
// (always one read outstanding) and the writer (at most one write or close outstanding), which
// Beast allows side by side on one stream.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, PlainStream>;

 public:
  Session(const std::shared_ptr<BridgeState>& bridge, ConnectTarget target,
          std::shared_ptr<EventChannel> channel, ConnectDone done)
      : bridge_(bridge),
        executor_(bridge->executor),
        limits_(bridge->limits),
        strand_(asio::make_strand(bridge->executor)),
        tls_(kTls ? bridge->tls() : nullptr),
        ws_(make_stream()),
        target_(std::move(target)),
        channel_(std::move(channel)),
        done_(std::move(done)),
        orphan_timer_(strand_) {}

  void start() {
    // Registered before anything runs: a page load that goes away meanwhile ends the attempt,
    // or closes the connection that it produced.
    channel_->on_close([weak = this->weak_from_this()] {
      if (const auto self = weak.lock()) self->on_channel_closed();
    });
    asio::post(strand_, [self = this->shared_from_this()] { self->try_next_address(); });
  }

  bool queue(WsCommand command) override {
    {
      const std::lock_guard lock(queue_mutex_);
      if (writer_ended_) return false;
      queue_.push_back(std::move(command));
    }
    asio::post(strand_, [self = this->shared_from_this()] { self->pump_writer(); });
    return true;
  }

  void senders_released() override {
    {
      const std::lock_guard lock(queue_mutex_);
      queue_closed_ = true;
    }
    asio::post(strand_, [self = this->shared_from_this()] { self->pump_writer(); });
  }

 private:
  Stream make_stream() {
    if constexpr (kTls) {
      return Stream(strand_, *tls_);
    } else {
      return Stream(strand_);
    }
  }

  beast::tcp_stream& tcp_layer() { return beast::get_lowest_layer(ws_); }

  template <class Handler>
  auto bind(Handler handler) {
    return beast::bind_front_handler(handler, this->shared_from_this());
  }

  // ---- connecting ----

  void try_next_address() {
    if (abandoned_) return finish(Failure{std::string(text::kChannelClosed)});
    if (next_address_ == target_.addresses.size()) return finish(Failure{last_error_});
    const std::string& address_text = target_.addresses[next_address_++];
    beast::error_code ec;
    asio::ip::address address = asio::ip::make_address(address_text, ec);
    if (ec) {
      last_error_ = ec.message();
      return try_next_address();
    }
    if (address.is_v6()) {
      asio::ip::address_v6 v6 = address.to_v6();
      v6.scope_id(0);
      address = v6;
    }
    const tcp::endpoint endpoint(address, target_.port);
    address_text_ = socket_address_text(endpoint);
    tcp_layer().expires_after(limits_.connect_per_address);
    tcp_layer().async_connect(endpoint, bind(&Session::on_tcp_connected));
  }

  void on_tcp_connected(beast::error_code ec) {
    if (abandoned_) return finish(Failure{std::string(text::kChannelClosed)});
    if (ec) {
      last_error_ =
          ec == beast::error::timeout ? text::connect_timeout(address_text_) : ec.message();
      tcp_layer().close();
      return try_next_address();
    }
    // One limit for both handshakes: a server that accepts and then stalls fails the attempt.
    tcp_layer().expires_after(limits_.handshake);
    if constexpr (kTls) {
      Result<bool> named = expect_peer_name(ws_.next_layer().native_handle(), target_.host);
      if (!named) return finish(std::move(named).take_failure());
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                       bind(&Session::on_tls_handshake));
    } else {
      start_websocket_handshake();
    }
  }

  void on_tls_handshake(beast::error_code ec) {
    if (abandoned_) return finish(Failure{std::string(text::kChannelClosed)});
    if (ec) return fail_handshake(ec);
    start_websocket_handshake();
  }

  void start_websocket_handshake() {
    ws_.read_message_max(kMessageLimit);
    ws_.write_buffer_bytes(kWriteBufferBytes);
    ws_.auto_fragment(false);  // one text frame per message
    ws_.async_handshake(target_.authority, target_.target, bind(&Session::on_websocket_handshake));
  }

  void on_websocket_handshake(beast::error_code ec) {
    if (ec) {
      if (abandoned_) return finish(Failure{std::string(text::kChannelClosed)});
      return fail_handshake(ec);
    }
    tcp_layer().expires_never();  // from here on reads wait as long as the server is silent
    register_connection();
  }

  void fail_handshake(beast::error_code ec) {
    finish(Failure{ec == beast::error::timeout ? text::handshake_timeout(address_text_)
                                               : ec.message()});
  }

  void register_connection() {
    const std::shared_ptr<BridgeState> bridge = bridge_.lock();
    if (!bridge) return finish(Failure{std::string(text::kChannelClosed)});
    connecting_ = false;
    id_ = bridge->next_id.fetch_add(1) + 1;
    bridge->sockets.insert(id_, std::make_shared<WsSender>(this->shared_from_this()));
    read_next();
    // The page load went away while the handshake was finishing: close what it would have had.
    if (abandoned_) close_orphan(*bridge);
    if (!channel_->is_open()) return finish(Failure{std::string(text::kChannelClosed)});
    channel_->send(event::open());
    finish(id_);
  }

  void finish(Result<std::uint32_t> result) {
    connecting_ = false;
    // Answered off the strand: the reader may deliver events while the answer is on its way.
    asio::post(executor_, [done = std::move(done_), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  }

  // ---- the page load went away ----

  void on_channel_closed() {  // any thread, once
    abandoned_ = true;
    asio::post(strand_, [self = this->shared_from_this()] {
      if (self->connecting_) {
        self->tcp_layer().cancel();  // the step in progress ends with operation_aborted
      } else if (self->id_ != 0) {
        if (const auto bridge = self->bridge_.lock()) self->close_orphan(*bridge);
      }
    });
  }

  // Closes a registered connection whose page load is gone, as ws_close would, and gives the
  // server a bounded time to answer the close before the TCP connection is dropped.
  void close_orphan(BridgeState& bridge) {
    if (orphaned_) return;
    orphaned_ = true;
    close_socket(bridge.sockets, id_);
    if (reader_ended_) return;
    orphan_timer_.expires_after(limits_.orphan_close);
    orphan_timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->tcp_layer().close();
    });
  }

  // ---- the reader ----

  void read_next() { ws_.async_read(read_buffer_, bind(&Session::on_read)); }

  void on_read(beast::error_code ec, std::size_t /*bytes*/) {
    if (!ec) {
      if (ws_.got_text()) {
        channel_->send(event::message(beast::buffers_to_string(read_buffer_.data())));
      }
      read_buffer_.consume(read_buffer_.size());  // binary messages are dropped
      return read_next();
    }
    // Once our close frame is out, Beast's close operation reads the server's close frame in
    // place of the reader, whose read ends aborted: the reader ends with the close operation.
    if (ec == asio::error::operation_aborted && close_started_) {
      if (!close_result_) {
        reader_awaits_close_ = true;
        return;
      }
      ec = *close_result_;
    }
    end_reading(ec);
  }

  // `ec` is websocket::error::closed when the server's close frame arrived.
  void end_reading(beast::error_code ec) {
    std::uint16_t code = kAbnormalCode;
    std::string reason(kConnectionLost);
    if (ec == websocket::error::closed) {
      const websocket::close_reason& close = ws_.reason();
      if (close.code == websocket::close_code::none) {
        code = kNoStatusCode;
        reason.clear();
      } else {
        code = close.code;
        reason.assign(close.reason.data(), close.reason.size());
      }
    } else {
      channel_->send(event::error(ec.message()));
    }
    reader_ended_ = true;
    orphan_timer_.cancel();
    channel_->send(event::closed(code, reason));
  }

  // ---- the writer ----

  void pump_writer() {
    if (writing_ || connecting_) return;
    WsCommand command{WsCommand::Kind::kClose, {}};
    {
      const std::lock_guard lock(queue_mutex_);
      if (writer_ended_) return;
      if (queue_.empty()) {
        if (queue_closed_) writer_ended_ = true;
        return;
      }
      command = std::move(queue_.front());
      queue_.pop_front();
      if (command.kind == WsCommand::Kind::kClose) {
        writer_ended_ = true;  // what is queued behind a Close never goes out
        queue_.clear();
      }
    }
    writing_ = true;
    if (command.kind == WsCommand::Kind::kText) {
      outgoing_ = std::move(command.text);
      ws_.text(true);
      ws_.async_write(asio::buffer(outgoing_), bind(&Session::on_text_written));
    } else {
      // A close frame without status code; its outcome is not reported.
      close_started_ = true;
      ws_.async_close(websocket::close_reason{}, bind(&Session::on_close_written));
    }
  }

  void on_text_written(beast::error_code ec, std::size_t /*bytes*/) {
    writing_ = false;
    outgoing_.clear();
    if (ec) {
      {
        const std::lock_guard lock(queue_mutex_);
        writer_ended_ = true;
        queue_.clear();
      }
      channel_->send(event::error(ec.message()));
      return;
    }
    pump_writer();
  }

  // Either order: the close operation may end before or after the reader's aborted read.
  void on_close_written(beast::error_code ec) {
    writing_ = false;
    close_result_ = ec ? ec : beast::error_code(websocket::error::closed);
    if (reader_awaits_close_) end_reading(*close_result_);
  }

  const std::weak_ptr<BridgeState> bridge_;
  const asio::any_io_executor executor_;
  const WsLimits limits_;
  Strand strand_;
  const std::shared_ptr<asio::ssl::context> tls_;  // outlives the stream that uses it
  Stream ws_;
  const ConnectTarget target_;
  const std::shared_ptr<EventChannel> channel_;
  ConnectDone done_;

  // Strand only.
  std::size_t next_address_ = 0;
  std::string last_error_{text::kNoAddresses};
  std::string address_text_;
  bool connecting_ = true;
  std::uint32_t id_ = 0;
  bool orphaned_ = false;
  bool reader_ended_ = false;
  bool close_started_ = false;
  bool reader_awaits_close_ = false;
  std::optional<beast::error_code> close_result_;  // of our close, as the reader would see it
  bool writing_ = false;
  std::string outgoing_;
  beast::flat_buffer read_buffer_;
  asio::steady_timer orphan_timer_;

  std::atomic<bool> abandoned_{false};

  // The command queue, shared with the sending ends.
  std::mutex queue_mutex_;
  std::deque<WsCommand> queue_;
  bool writer_ended_ = false;
  bool queue_closed_ = false;
};

}  // namespace

void start_connection(const std::shared_ptr<BridgeState>& bridge, ConnectTarget target,
                      std::shared_ptr<EventChannel> channel, ConnectDone done) {
  if (target.tls) {
    std::make_shared<Session<TlsStream>>(bridge, std::move(target), std::move(channel),
                                         std::move(done))
        ->start();
  } else {
    std::make_shared<Session<PlainStream>>(bridge, std::move(target), std::move(channel),
                                           std::move(done))
        ->start();
  }
}

}  // namespace kelo::net::ws
