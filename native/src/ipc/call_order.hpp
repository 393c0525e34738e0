#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

// Starts the command calls of one page load in the order of their `x-kelo-call` numbers,
// whatever order the web view hands them over in, so frames queued with ws_send keep the page's
// order. An early arrival is held back until the calls before it have started; a gap that stays
// unfilled for kGapWait (an aborted call) is passed over.
namespace kelo::ipc {

class CallOrder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGapWait{50};

  // The number of a call's `x-kelo-call` header; nullopt for a missing or malformed value.
  static std::optional<std::uint64_t> parse_number(std::string_view header);

  // Starts `start` now, or later when calls before `number` are still missing. A call without a
  // number, or one whose number is already passed, starts at once.
  void arrive(std::optional<std::uint64_t> number, std::function<void()> start,
              Clock::time_point now);

  // Passes over gaps that have waited kGapWait by `now`, starting what they held back.
  void expire(Clock::time_point now);

  // When expire() next has work to do, if anything is held back.
  std::optional<Clock::time_point> next_deadline() const;

  // A new page load counts from 1 again; calls still held back start at once.
  void reset();

  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    std::function<void()> start;
    Clock::time_point since;
  };

  void release_ready();

  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Held> held_;
};

}  // namespace kelo::ipc
