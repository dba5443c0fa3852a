#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/temp_folder.h"

namespace vessora {

// For tests that start the bundle's program: deployment settings that keep
// the helpers in a scratch folder and refuse their installation, so nothing
// of this machine is changed, and a quit that ends soon.
class ScratchDeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder.path() / "settings.json")
        << R"({"helpers": {"socketRoot": ")" << (folder.path() / "run").string() << R"(", "systemRoot": ")"
        << (folder.path() / "root").string() << R"(", "authorizationPrompt": ["/bin/false"]},
              "application": {"quitTimeoutSeconds": 3}})";
    ::setenv("VESSORA_SETTINGS_FILE", (folder.path() / "settings.json").c_str(), 1);
  }

  testing::TempFolder folder;
};

}  // namespace vessora
