/*
 * Covers the JSON marker that identifies a folder as an app bundle, first as text and then on
 * disk. The folder test builds a bundle step by step, so each refusal comes from the one part
 * still absent.
 */
#include "update/bundle/bundle_marker.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.hpp"

namespace plyx::update {
namespace {

TEST(BundleMarker, TextRoundTripsAndBadTextsAreRefused) {
  const BundleMarker marker{"com.plyxapp.desktop", "plyx-desktop", "1.2.3"};
  EXPECT_EQ(parseBundleMarker(bundleMarkerText(marker)), marker);

  // The executable must be a plain, non-empty file name: a path such as "../plyx-desktop" would
  // point outside the marked folder. A missing version and a numeric one are both structure
  // errors.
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
  // 71680 blanks contain no JSON value and must be refused as well; the error kind is left open
  // here.
  EXPECT_FALSE(parseBundleMarker(std::string(70 * 1024, ' ')));
}

TEST(BundleMarker, AFolderIsABundleOnlyWithItsMarkerAndExecutable) {
  test::ScratchFolder scratch;
  const auto folder = scratch / "Plyx";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop"));
  // An absent marker is an Io error, which keeps it apart from a marker with bad content.
  EXPECT_EQ(readBundleMarker(folder).error().kind, UpdateErrorKind::Io);

  ASSERT_TRUE(writeBundleMarker(folder, {"com.plyxapp.desktop", "plyx-desktop", "0.1.0"}));
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop")) << "no executable yet";
  test::writeFile(folder / "plyx-desktop", "#!/bin/sh\n");
  EXPECT_TRUE(isBundleOf(folder, "com.plyxapp.desktop"));
  EXPECT_TRUE(isBundleOf(folder, "com.plyxapp.desktop", "plyx-desktop"));
  // The third argument is optional; when given, it must match the executable named in the marker.
  EXPECT_FALSE(isBundleOf(folder, "com.plyxapp.desktop", "other"));
  EXPECT_FALSE(isBundleOf(folder, "com.example.other"));
}

}  // namespace
}  // namespace plyx::update
