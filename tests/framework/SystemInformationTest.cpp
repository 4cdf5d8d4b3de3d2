/*
 * Tests the helpers that build one-line descriptions of the OS, processor, memory and video
 * adapter from raw system-file text and a DeviceInfo. It also checks that the live DescribeSystem
 * fills its fields and keeps each one within 511 characters.
 */
#include "framework/SystemInformation.h"
#include "platform/GraphicsDevice.h"

#include <gtest/gtest.h>

using namespace KelmFramework;

namespace {

TEST(SystemInformation, TextsFromTheSystemFiles)
{
    // PRETTY_NAME is preferred over NAME, and kernel name, release and machine follow in
    // parentheses. With those three empty, only the name remains; with nothing at all, the result
    // is "Unknown".
    EXPECT_EQ(OsTextFrom("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux",
                         "6.1.0-18-amd64", "x86_64"),
              "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)");
    EXPECT_EQ(OsTextFrom("NAME=Alpine\n", "", "", ""), "Alpine");
    EXPECT_EQ(OsTextFrom("", "", "", ""), "Unknown");

    const char* cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                          "model name\t: Intel(R) Core(TM) i7 CPU @ 2.80GHz\ncpu MHz\t\t: 2793.436\n"
                          "processor\t: 1\nvendor_id\t: GenuineIntel\n";
    // Only the first processor's vendor and model are used, and 2793.436 MHz is cut to 2793. Empty
    // input still keeps the separators.
    EXPECT_EQ(ProcessorTextFrom(cpuinfo), "GenuineIntel, Intel(R) Core(TM) i7 CPU @ 2.80GHz, ~2793 Mhz");
    EXPECT_EQ(ProcessorTextFrom(""), ", , ~0 Mhz");

    // 64 GiB of memory and 8 GiB of swap do not wrap.
    const char* meminfo = "MemTotal:       67108864 kB\nMemFree:         1024 kB\nMemAvailable:   33554432 kB\n"
                          "SwapTotal:       8388608 kB\nSwapFree:        4194304 kB\n";
    // Worked numbers: 67108864 kB / 1024 = 65536.0 mb. Virtual is memory plus swap, (67108864 +
    // 8388608) / 1024 = 73728.0 mb, and its available part is (33554432 + 4194304) / 1024 =
    // 36864.0 mb.
    EXPECT_EQ(MemoryTextFrom(meminfo),
              "physical 65536.0 mb (available 32768.0 mb), virtual 73728.0 mb (available 36864.0 mb)");

    platform::DeviceInfo gl;
    gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gl.version = "4.5 (Core Profile) Mesa 22.3.6";
    gl.vendor = "Mesa";
    EXPECT_EQ(VideoAdapterText(gl),
              "llvmpipe (LLVM 15.0.6, 256 bits), GL Driver: 4.5 (Core Profile) Mesa 22.3.6, Vendor: Mesa");
    // A 600-character renderer name is cut so the whole text is 511 characters.
    gl.renderer.assign(600, 'r');
    EXPECT_EQ(VideoAdapterText(gl).size(), 511u);
}

TEST(SystemInformation, TheLiveDescriptionIsFilledAndBounded)
{
    SystemDescription d = DescribeSystem();
    EXPECT_FALSE(d.os.empty());
    EXPECT_FALSE(d.language.empty());
    EXPECT_NE(d.memory.find("physical "), std::string::npos);
    EXPECT_EQ(d.video, ""); // no engine, so no graphics device, in this test
    for (const std::string* s : {&d.computerName, &d.os, &d.language, &d.processor, &d.video, &d.memory})
        EXPECT_LE(s->size(), 511u);
}

} // namespace
