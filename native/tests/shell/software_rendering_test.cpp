/*
 * Checks, case by case, when cpu_rendering_value asks for CPU rendering. It should return "1" when
 * the renderer string names a software rasteriser. It should return no value for a hardware or
 * 3D-capable virtual GPU, for no renderer at all, or when a preset is given.
 */
#include "shell/software_rendering.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kelo::shell {
namespace {

struct Case {
  const char* name;
  // Null means nothing is set. The only case with a preset, "0", expects no value even though its
  // renderer is llvmpipe.
  const char* preset;
  std::optional<std::string_view> renderer;
  std::optional<std::string> expected;
};

class CpuRendering : public testing::TestWithParam<Case> {};

TEST_P(CpuRendering, IsChosenOnlyForASoftwareRasteriserTheUserLeftAlone) {
  const Case& c = GetParam();
  EXPECT_EQ(cpu_rendering_value(c.preset, c.renderer), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, CpuRendering,
    testing::Values(
        Case{"llvmpipe (Xvfb, no GPU driver)", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", "1"},
        Case{"softpipe", nullptr, "softpipe", "1"},
        Case{"a virtual machine's swrast", nullptr, "Mesa OffScreen swrast", "1"},
        Case{"the basic render driver", nullptr,
             "Microsoft Basic Render Driver Software Rasterizer", "1"},
        Case{"SwiftShader", nullptr, "Google SwiftShader", "1"},
        Case{"an Intel GPU keeps GL", nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
             std::nullopt},
        Case{"an AMD GPU keeps GL", nullptr, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)",
             std::nullopt},
        Case{"a virtual GPU with 3D keeps GL", nullptr, "virgl (Mesa Intel(R) Xe Graphics)",
             std::nullopt},
        Case{"no GL at all leaves WebKit's choice", nullptr, std::nullopt, std::nullopt},
        Case{"the user's own setting stays", "0", "llvmpipe (LLVM 15.0.6, 256 bits)",
             std::nullopt}),
    [](const testing::TestParamInfo<Case>& param) { return "case" + std::to_string(param.index); });

}  // namespace
}  // namespace kelo::shell
