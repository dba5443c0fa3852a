#pragma once

#include <memory>
#include <vector>

#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/test_support.h"
#include "testing/temp_folder.h"

namespace vessora::testing {

// A fresh application on a manual clock, a settings record in a store of
// its own, and an empty status bar; records every announced window style.
class ShellWindowTest : public appkit::test::AppKitTest {
 protected:
  ShellWindowTest() {
    appkit::StatusBar::system().reset();
    settings.isDockedEmitter.subscribe([this](bool docked) { return dockedEmissions.push_back(docked), true; });
  }
  ~ShellWindowTest() override { appkit::StatusBar::system().reset(); }

  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }

  TempFolder folder;
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  std::vector<bool> dockedEmissions;
};

}  // namespace vessora::testing
