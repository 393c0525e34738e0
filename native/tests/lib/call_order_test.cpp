#include "ipc/call_order.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelo::ipc {
namespace {

using namespace std::chrono_literals;

class CallOrderTest : public testing::Test {
 protected:
  void arrive(std::optional<std::uint64_t> number, CallOrder::Clock::duration at) {
    order.arrive(
        number,
        [this, number] { started.push_back(number ? std::to_string(*number) : std::string("-")); },
        start + at);
  }

  CallOrder order;
  CallOrder::Clock::time_point start = CallOrder::Clock::now();
  std::vector<std::string> started;
};

TEST_F(CallOrderTest, EarlyArrivalsWaitForTheCallsBeforeThem) {
  arrive(3, 0ms);
  arrive(2, 1ms);
  EXPECT_TRUE(started.empty());
  arrive(1, 2ms);
  EXPECT_EQ(started, (std::vector<std::string>{"1", "2", "3"}));
  arrive(4, 3ms);
  EXPECT_EQ(started.back(), "4");
  EXPECT_EQ(order.held(), 0U);
}

TEST_F(CallOrderTest, AGapIsPassedOverAfterItsWait) {
  arrive(1, 0ms);
  arrive(3, 10ms);  // 2 was aborted by the page
  arrive(4, 20ms);
  ASSERT_EQ(order.next_deadline(), start + 10ms + CallOrder::kGapWait);
  order.expire(start + 59ms);
  EXPECT_EQ(started, (std::vector<std::string>{"1"}));
  order.expire(start + 60ms);
  EXPECT_EQ(started, (std::vector<std::string>{"1", "3", "4"}));
  // The passed-over call turning up late still runs, at once.
  arrive(2, 70ms);
  EXPECT_EQ(started.back(), "2");
  EXPECT_FALSE(order.next_deadline().has_value());
}

TEST_F(CallOrderTest, CallsWithoutANumberStartAtOnce) {
  arrive(2, 0ms);
  arrive(std::nullopt, 1ms);
  EXPECT_EQ(started, (std::vector<std::string>{"-"}));
}

TEST_F(CallOrderTest, ANewPageLoadCountsFromOne) {
  arrive(1, 0ms);
  arrive(2, 0ms);
  arrive(5, 0ms);
  order.reset();  // the held call of the old load is not kept waiting
  EXPECT_EQ(started, (std::vector<std::string>{"1", "2", "5"}));
  arrive(1, 1ms);
  EXPECT_EQ(started.back(), "1");
  EXPECT_EQ(started.size(), 4U);
}

TEST(CallNumber, Parse) {
  EXPECT_EQ(CallOrder::parse_number("17"), 17U);
  for (const std::string_view bad : {"", "0", "-1", "1.5", " 3", "3 ", "x"}) {
    EXPECT_FALSE(CallOrder::parse_number(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kelo::ipc
