#include "ipc/download_outcome.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using kelo::ipc::download_failed;
using kelo::ipc::download_saved;
using nlohmann::json;

TEST(DownloadOutcome, ASavedFileIsNamedWithoutItsFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/user/Downloads/отчёт (1).pdf", "отчёт (1).pdf"},
      {"/home/user/photo.jpg", "photo.jpg"},
      {"plain.txt", "plain.txt"},
      // A name that would read backwards ("…txt.exe" shown as "…exe.txt").
      {"/tmp/invoice\u202Etxt.exe", "invoicetxt.exe"},
      {"/tmp/\u2067a\u2069\u200Fb\u061C.txt", "ab.txt"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(download_saved(path), json({{"saved", true}, {"name", name}})) << path;
  }
}

TEST(DownloadOutcome, AFailureCarriesItsText) {
  EXPECT_EQ(download_failed("No space left on device"),
            json({{"saved", false}, {"error", "No space left on device"}}));
  EXPECT_EQ(download_failed("bad \u202Ename"), json({{"saved", false}, {"error", "bad name"}}));
}

}  // namespace
