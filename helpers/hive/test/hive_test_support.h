#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/hive/hive_environment.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::hive {

class RecordingConsole final : public HiveIntercommConsole {
 public:
  void console(const std::string& message) override { lines.put(message); }
  void ikev2Status(IKEv2Status status, IKEv2DownReason reason) override { statuses.put({status, reason}); }
  void openVPNEnded(int status) override { openVPNEnds.put(status); }
  // Everything received so far.
  std::vector<std::string> taken();

  vessora::testing::Mailbox<std::string> lines;
  vessora::testing::Mailbox<std::pair<IKEv2Status, IKEv2DownReason>> statuses;
  vessora::testing::Mailbox<int> openVPNEnds;
};

// Parts of the hive run against recording stand-in tools in a temp folder.
class HivePartTest : public ::testing::Test {
 protected:
  HivePartTest();

  HiveEnvironment environment() const;
  // The command lines run since the last call, tool paths shortened to
  // their names and files in the hive's own folder shown as "<copy>".
  std::vector<std::vector<std::string>> commands();
  std::string tool(const std::string& name) const { return tools_.path(name).string(); }
  // What the hive's own folder holds now.
  std::vector<std::string> hiveFolderEntries() const;

  vessora::testing::TempFolder folder_;
  vessora::testing::ToolBox tools_;
  std::filesystem::path rulesFolder_;
  std::shared_ptr<HiveFolder> hiveFolder_;
  std::shared_ptr<RecordingConsole> console_ = std::make_shared<RecordingConsole>();
  vessora::testing::Mailbox<std::string> log_;
};

}  // namespace vessora::hive
