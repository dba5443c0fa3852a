/*
 * Checks what the three makers set, how rows are told apart and what a row says about itself. Rows
 * are compared by id because two of them may share a title: making an item gives it a new id,
 * while copying one carries the old id along.
 */
#include "ui/controls/windows/window_menu_item.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

class WindowMenuItemTest : public appkit::test::AppKitTest {};

TEST_F(WindowMenuItemTest, EachFormMakesAnEnabledItemOfItsKind) {
  // Captured by reference, so the count proves that the stored action is the one passed in.
  int called = 0;
  auto view = appkit::make<appkit::View>();
  const auto general = WindowMenuItem::general("IKEv2", nullptr, nullptr, true, [&] { ++called; });
  const auto custom = WindowMenuItem::custom(view);
  const auto separator = WindowMenuItem::separator();

  EXPECT_EQ(general.title, "IKEv2");
  EXPECT_TRUE(general.isSelectable);
  EXPECT_FALSE(general.isSeparator);
  ASSERT_TRUE(general.action);
  general.action();
  EXPECT_EQ(called, 1);

  EXPECT_EQ(custom.customView, view);
  EXPECT_EQ(custom.title, "");
  EXPECT_FALSE(custom.isSelectable);
  EXPECT_FALSE(custom.action);
  EXPECT_FALSE(custom.isSeparator);

  EXPECT_TRUE(separator.isSeparator);
  EXPECT_FALSE(separator.isSelectable);
  EXPECT_FALSE(separator.customView);

  for (const auto* item : {&general, &custom, &separator}) EXPECT_TRUE(item->isEnabled);
}

TEST_F(WindowMenuItemTest, EveryItemIsANewRowAndCopiesAreTheSameRow) {
  // Both rows get the same arguments, which leaves the id as the difference to test.
  const auto first = WindowMenuItem::general("OpenVPN", nullptr, nullptr, true, nullptr);
  const auto twin = WindowMenuItem::general("OpenVPN", nullptr, nullptr, true, nullptr);
  EXPECT_NE(first.id, twin.id);
  EXPECT_NE(WindowMenuItem::separator().id, WindowMenuItem::separator().id);
  auto copy = first;
  // A copy may be altered and must still count as the same row.
  copy.isEnabled = false;
  EXPECT_EQ(copy.id, first.id);
}

TEST_F(WindowMenuItemTest, DescribesItselfByTitleAndIdOrAsASeparator) {
  const auto item = WindowMenuItem::general("Automatic", nullptr, nullptr, true, nullptr);
  EXPECT_EQ(item.debugDescription(), "title: Automatic, id: " + item.id.string());
  const std::string id = item.id.string();
  ASSERT_EQ(id.size(), 36u);
  // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
  for (size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-');
  EXPECT_EQ(std::ranges::count_if(id, [](char c) { return c >= 'a' && c <= 'z'; }), 0) << "upper-case digits";
  auto separator = WindowMenuItem::separator();
  separator.title = "ignored";
  EXPECT_EQ(separator.debugDescription(), "separator");
}

}  // namespace
}  // namespace vessora
