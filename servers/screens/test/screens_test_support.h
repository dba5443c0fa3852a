#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/appkit/test_support.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"
#include "ui/routes/navigator.h"

namespace vessora::testing {

// The application's English texts as the main bundle's, a manual clock,
// and every route posted through `navigator`, in order.
class ServerScreensTest : public appkit::test::AppKitTest {
 protected:
  ServerScreensTest() {
    const auto table = folder.path() / "Contents/Resources/en.lproj/Localizable.strings";
    std::filesystem::create_directories(table.parent_path());
    std::filesystem::copy_file(VESSORA_ENGLISH_STRINGS, table);
    system::Bundle::setMain(std::make_shared<system::Bundle>(folder.path()));
  }
  ~ServerScreensTest() override { system::Bundle::setMain(nullptr); }

  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }

  TempFolder folder;
  std::vector<Route> routes;
  const Navigator navigator{[this](const Route& route) { routes.push_back(route); }};
};

}  // namespace vessora::testing
