#include "ipc/call_order.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace kelo::ipc {

std::optional<std::uint64_t> CallOrder::parse_number(std::string_view header) {
  std::uint64_t number = 0;
  const char* end = header.data() + header.size();
  const auto [stop, error] = std::from_chars(header.data(), end, number);
  if (error != std::errc() || stop != end || number == 0) return std::nullopt;
  return number;
}

void CallOrder::arrive(std::optional<std::uint64_t> number, std::function<void()> start,
                       Clock::time_point now) {
  if (!number || *number < next_ || held_.contains(*number)) {
    start();
    return;
  }
  held_.emplace(*number, Held{std::move(start), now});
  release_ready();
}

void CallOrder::release_ready() {
  while (!held_.empty() && held_.begin()->first == next_) {
    std::function<void()> start = std::move(held_.begin()->second.start);
    held_.erase(held_.begin());
    ++next_;
    start();
  }
}

std::optional<CallOrder::Clock::time_point> CallOrder::next_deadline() const {
  if (held_.empty()) return std::nullopt;
  Clock::time_point oldest = held_.begin()->second.since;
  for (const auto& [number, held] : held_) oldest = std::min(oldest, held.since);
  return oldest + kGapWait;
}

void CallOrder::expire(Clock::time_point now) {
  while (true) {
    const std::optional<Clock::time_point> deadline = next_deadline();
    if (!deadline || *deadline > now) return;
    next_ = held_.begin()->first;  // the gap before the first held call is given up
    release_ready();
  }
}

void CallOrder::reset() {
  std::vector<std::function<void()>> pending;
  for (auto& [number, held] : held_) pending.push_back(std::move(held.start));
  held_.clear();
  next_ = 1;
  for (auto& start : pending) start();
}

}  // namespace kelo::ipc
