#include "update/bundle/bundle_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

#include "tests/support/scratch_folder.hpp"

namespace plyx::update {
namespace {

TEST(BundleMarker, TextRoundTripsAndBadTextsAreRefused) {
  const BundleMarker marker{"com.plyxapp.desktop", "plyx-desktop", "1.2.3"};
  EXPECT_EQ(parseBundleMarker(bundleMarkerText(marker)), marker);

  const std::string_view bad[] = {
      "",
      "[]",
      R"({"identifier":"com.plyxapp.desktop","executable":"plyx-desktop"})",
      R"({"identifier":"com.plyxapp.desktop","executable":"plyx-desktop","version":1})",
      R"({"identifier":"","executable":"plyx-desktop","version":"1.0.0"})",
      R"({"identifier":"com.plyxapp.desktop","executable":"../plyx-desktop","version":"1.0.0"})",
      R"({"identifier":"com.plyxapp.desktop","executable":"..","version":"1.0.0"})",
      R"({"identifier":"com.plyxapp.desktop","executable":"","version":"1.0.0"})",
  };
  for (auto text : bad) {
    const auto parsed = parseBundleMarker(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, UpdateErrorKind::ManifestStructure) << text;
  }
  EXPECT_FALSE(parseBundleMarker(std::string(70 * 1024, ' ')));
}

TEST(BundleMarker, AFolderIsABundleOnlyWithItsMarkerAndExecutable) {
  test::ScratchFolder scratch;
  const auto folder = scratch / "Plyx";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop"));
  EXPECT_EQ(readBundleMarker(folder).error().kind, UpdateErrorKind::Io);

  ASSERT_TRUE(writeBundleMarker(folder, {"com.plyxapp.desktop", "plyx-desktop", "0.1.0"}));
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop")) << "no executable yet";
  test::writeFile(folder / "plyx-desktop", "#!/bin/sh\n");
  EXPECT_TRUE(isBundleOf(folder, "com.plyxapp.desktop"));
  EXPECT_TRUE(isBundleOf(folder, "com.plyxapp.desktop", "plyx-desktop"));
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop", "other"));
  EXPECT_FALSE(isBundleOf(folder, "com.example.other"));
}

// What sits at the marker's name in a folder is never waited on or read past
// the marker's size: a FIFO, a device, a huge file or a folder is no marker.
TEST(BundleMarker, AHostileFileAtTheMarkersNameIsNoMarker) {
  test::ScratchFolder scratch;
  const auto folder = scratch / "Plyx";
  const auto marker = folder / bundleMarkerFileName;
  std::filesystem::create_directories(folder);
  test::writeFile(folder / "plyx-desktop", "#!/bin/sh\n");
  const std::string valid = bundleMarkerText({"com.plyxapp.desktop", "plyx-desktop", "0.1.0"});
  struct Row {
    const char* what;
    std::function<void()> plant;
  };
  const Row rows[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", marker); }},
      {"a 600 MB file", [&] { test::writeFile(marker, valid); std::filesystem::resize_file(marker, 600u << 20); }},
      {"a folder", [&] { std::filesystem::create_directory(marker); }},
  };
  for (const auto& row : rows) {
    std::filesystem::remove_all(marker);
    row.plant();
    auto read = std::async(std::launch::async, [&] { return isBundleOf(folder, "com.plyxapp.desktop"); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << row.what << " hangs the read";
    EXPECT_FALSE(read.get()) << row.what;
  }
  std::filesystem::remove_all(marker);
}

}  // namespace
}  // namespace plyx::update
