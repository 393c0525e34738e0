#include "lib/start_arguments.hpp"

#include "lib/failure_texts.hpp"

namespace kelo {

Result<StartArguments> read_start_arguments(const std::vector<std::string_view>& arguments,
                                            bool test_hooks) {
  StartArguments start;
  for (const std::string_view argument : arguments) {
    if (argument == "--automation") {
      if (!test_hooks) return Failure{std::string(host_text::kAutomationNeedsTestBuild)};
      start.automation = true;
    } else {
      start.arguments.emplace_back(argument);
    }
  }
  return start;
}

}  // namespace kelo
