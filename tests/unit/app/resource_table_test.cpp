/*
 * Tests the table that hands out ids for objects a page holds on to. Adding draws an unused random
 * id, getting checks both the id and the object's type, and closing runs the object's close step
 * and forgets the id. Ownership is shared, so closing an entry does not destroy an object somebody
 * else still holds.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/resource_table.hpp"

namespace plyx {
namespace {

// The count lives outside the object, so it can be read after the table has let the object go.
struct Counted : PageResource {
  explicit Counted(int* closes) : closes(closes) {}
  void close() override { ++*closes; }
  int* closes;
};
struct Other : PageResource {};

TEST(PageResourceTable, GetChecksTheKindAndCloseRunsTheCloseStepOnce) {
  PageResourceTable table;
  int closes = 0;
  const auto id = table.add(std::make_shared<Counted>(&closes));
  const auto otherId = table.add(std::make_shared<Other>());
  ASSERT_TRUE(table.get<Counted>(id));
  // A wrong type gives the same message as an unknown id, so the caller cannot tell the two apart.
  const auto wrongKind = table.get<Other>(id);
  ASSERT_FALSE(wrongKind);
  EXPECT_EQ(wrongKind.error().message, "The resource id " + std::to_string(id) + " is invalid.");
  EXPECT_TRUE(table.get<Other>(otherId));

  auto held = *table.get<Counted>(id);
  ASSERT_TRUE(table.close(id));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(held->closes, &closes);  // a holder keeps its object after the close
  const auto again = table.close(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "The resource id " + std::to_string(id) + " is invalid.");
  EXPECT_FALSE(table.get<Counted>(id));
}

TEST(PageResourceTable, IdsAreRandomAndDrawnAgainWhenTaken) {
  // A lambda turned into a function pointer with + cannot capture, so the script of draws has to
  // be static.
  static std::vector<std::uint32_t> draws;
  // The first add takes 5. The second draws 5 and 5 again, both taken, and settles on 9.
  draws = {5, 5, 5, 9};
  PageResourceTable scripted(+[] {
    const auto id = draws.front();
    draws.erase(draws.begin());
    return id;
  });
  EXPECT_EQ(scripted.add(std::make_shared<Other>()), 5u);
  EXPECT_EQ(scripted.add(std::make_shared<Other>()), 9u);  // 5 was taken twice

  PageResourceTable table;
  std::set<ResourceId> ids;
  for (int i = 0; i < 64; ++i) ids.insert(table.add(std::make_shared<Other>()));
  EXPECT_EQ(ids.size(), 64u);
  // Not a counter: 64 system-random ids are not consecutive.
  EXPECT_GT(*ids.rbegin() - *ids.begin(), 64u);
}

TEST(PageResourceTable, ClearClosesEverything) {
  PageResourceTable table;
  int closes = 0;
  for (int i = 0; i < 3; ++i) table.add(std::make_shared<Counted>(&closes));
  table.clear();
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace plyx
