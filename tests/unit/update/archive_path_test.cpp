/*
 * Checks how an archive entry's path turns into components below the install folder, or into
 * nullopt when it is refused.
 */
#include "update/install/archive_path.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using Components = std::vector<std::string>;

TEST(ArchiveEntryDestination, DropsTheFirstComponentAndRefusesWaysOut) {
  // An empty list means the root itself, unlike nullopt. A leading "." counts as the dropped
  // component, while later "." and empty parts vanish. A ".." component is refused even where the
  // path would stay inside, as in "Plyx.app/Contents/..".
  const std::pair<std::string_view, std::optional<Components>> cases[] = {
      {"Plyx.app/", Components{}},
      {"Plyx.app", Components{}},
      {"Other.app/Contents/MacOS/plyx-desktop", Components{"Contents", "MacOS", "plyx-desktop"}},
      {"./Contents/Info.plist", Components{"Contents", "Info.plist"}},
      {"./", Components{}},
      {"Plyx.app//Contents/./x", Components{"Contents", "x"}},
      {"Plyx.app/a..b/..c", Components{"a..b", "..c"}},
      {"Plyx.app/../evil", std::nullopt},
      {"Plyx.app/Contents/../../evil", std::nullopt},
      {"Plyx.app/Contents/..", std::nullopt},
      {"../evil", std::nullopt},
      {"..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"//etc/passwd", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(entryDestination(path), expected) << path;
}

}  // namespace
}  // namespace plyx::update
