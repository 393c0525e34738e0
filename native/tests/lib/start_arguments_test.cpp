#include "lib/start_arguments.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/failure_texts.hpp"

namespace kelo {
namespace {

TEST(StartArguments, AutomationOnlyInABuildWithTheTestHooks) {
  const std::vector<std::string_view> given = {"kelo://chat/1", "--automation", "--other"};

  const Result<StartArguments> test_build = read_start_arguments(given, true);
  ASSERT_TRUE(test_build.ok()) << test_build.failure();
  EXPECT_TRUE(test_build.value().automation);
  EXPECT_EQ(test_build.value().arguments, (std::vector<std::string>{"kelo://chat/1", "--other"}));

  const Result<StartArguments> release = read_start_arguments(given, false);
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.failure(), host_text::kAutomationNeedsTestBuild);
}

TEST(StartArguments, OtherArgumentsStartEveryBuild) {
  for (const bool test_hooks : {true, false}) {
    const Result<StartArguments> start =
        read_start_arguments({"kelo://chat/1", "--automation=1", "automation"}, test_hooks);
    ASSERT_TRUE(start.ok()) << start.failure();
    EXPECT_FALSE(start.value().automation);
    EXPECT_EQ(start.value().arguments,
              (std::vector<std::string>{"kelo://chat/1", "--automation=1", "automation"}));
  }
}

}  // namespace
}  // namespace kelo
