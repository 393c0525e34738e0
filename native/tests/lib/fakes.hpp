#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/reply.hpp"
#include "command/request.hpp"
#include "lib/dns_control.hpp"
#include "lib/net_state.hpp"

namespace kelo::testing_support {

// Collects the one answer of a call; `answered` turns true when it arrives (from any thread).
struct Captured {
  std::promise<CommandReply> promise;
  std::future<CommandReply> future = promise.get_future();

  Responder responder() {
    return Responder([this](CommandReply reply) { promise.set_value(std::move(reply)); });
  }
};

// "json:<text>", "bytes:<n>" or "failure:<text>", so a table can hold every kind of answer.
inline std::string describe(const CommandReply& reply) {
  if (const auto* json = std::get_if<JsonAnswer>(&reply.content())) return "json:" + json->text;
  if (const auto* bytes = std::get_if<BinaryAnswer>(&reply.content())) {
    return "bytes:" + std::to_string(bytes->bytes.size());
  }
  return "failure:" + std::get<Failure>(reply.content()).text;
}

class FakeDns : public DnsControl {
 public:
  void set_dns_mode(DnsMode mode) override {
    const std::lock_guard lock(mutex_);
    mode_ = std::move(mode);
    ++cache_clears;
  }
  DnsMode current_dns_mode() const override {
    const std::lock_guard lock(mutex_);
    return mode_;
  }
  std::optional<DnsSource> read_last_source() const override {
    const std::lock_guard lock(mutex_);
    return last_source;
  }

  std::optional<DnsSource> last_source;
  int cache_clears = 0;

 private:
  mutable std::mutex mutex_;
  DnsMode mode_;
};

// A connection's queue: records what was queued; `writer_ended` makes queuing fail.
class FakeSocket : public SocketSender {
 public:
  bool send_text(std::string text) override {
    if (writer_ended) return false;
    texts.push_back(std::move(text));
    return true;
  }
  bool close() override {
    ++closes;
    return !writer_ended;
  }

  bool writer_ended = false;
  std::vector<std::string> texts;
  int closes = 0;
};

}  // namespace kelo::testing_support
