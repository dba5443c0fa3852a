#include "preferences/logs_preferences.h"

#include <sys/stat.h>

#include <fstream>

#include "foundation/store/log_record.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/base/file_contents.h"
#include "platform/system/bundle.h"
#include "preferences/test/preferences_test_support.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

const std::string kLaunch = "LAUNCH-1";

class LogsPaneTest : public testing::PreferencesTest {
 protected:
  LogsPaneTest() : zone_("TZ", "UTC") { tzset(); }
  ~LogsPaneTest() override { tzset(); }

  // Writes a record the way the log sinks do: through a child context.
  void write(const std::string& launch, const std::string& label, int second) {
    auto child = store_->newChildContext();
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{std::chrono::seconds(1'700'000'000 + second)});
    record->setTag("Event");
    record->setLabel(label);
    record->setPayload("[Value = 1]");
    record->setUuid(launch);
    child->performAndWait([&] { saveOrPrintError(*child); });
    store_->save();
    clock_.runUntilIdle();
  }

  void open() {
    auto s = services();
    s.chooseSaveLocation = [this](const std::filesystem::path& folder, const std::string& name, auto done) {
      proposed = folder / name;
      ++asked;
      done(cancel ? std::nullopt : std::optional(answer.value_or(proposed)));
    };
    pane_ = LogsPreferencesModuleBuilder::build(s, kLaunch);
    host(pane_->view());
  }

  // A save says where the log went, or that it could not be saved.
  void expectSavedNotice(const std::string& shown) {
    EXPECT_FALSE(pane_->saveAlert()->isHidden());
    EXPECT_EQ(pane_->saveAlertMessage()->stringValue(), localized("preference.logging.saved"));
    EXPECT_EQ(pane_->saveAlertFile()->stringValue(), shown);
  }
  void expectFailedNotice() {
    EXPECT_FALSE(pane_->saveAlert()->isHidden());
    EXPECT_EQ(pane_->saveAlertMessage()->stringValue(), localized("preference.logging.saveFailed"));
    EXPECT_EQ(pane_->saveAlertFile()->stringValue(), "");
  }
  static std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

  testing::ScopedEnvironment zone_;
  // A home of the test's own, whose desktop names its documents folder in
  // the person's language.
  testing::ScopedEnvironment home_{"HOME", (folder_.path() / "home").string()};
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_.path() / "config").string()};
  std::shared_ptr<LogsPreferencesViewController> pane_;
  // The chooser's answer: the proposed file unless one is set here.
  std::optional<std::filesystem::path> answer;
  bool cancel = false;
  std::filesystem::path proposed;
  int asked = 0;
};

TEST_F(LogsPaneTest, ShowsThisLaunchsRecordsAndAppendsNewOnes) {
  write(kLaunch, "first", 0);
  write("EARLIER", "other launch", 1);
  write(kLaunch, "second", 2);
  open();
  const std::string shown =
      "Event 2023-11-14T22:13:20+0000 first [Value = 1]\r\n"
      "Event 2023-11-14T22:13:22+0000 second [Value = 1]\r\n";
  EXPECT_EQ(pane_->loggerView()->string(), shown);

  write(kLaunch, "third", 3);
  write("EARLIER", "later other", 4);
  const std::string appended = shown + "Event 2023-11-14T22:13:23+0000 third [Value = 1]\r\n";
  EXPECT_EQ(pane_->loggerView()->string(), appended);
  EXPECT_EQ(pane_->logs(), appended);

  pane_->copyLogsButton()->performClick();
  EXPECT_EQ(appkit::Pasteboard::general().string(),
            "Event 2023-11-14 22:13:20 +0000 first [Value = 1]\r\n"
            "Event 2023-11-14 22:13:22 +0000 second [Value = 1]\r\n"
            "Event 2023-11-14 22:13:23 +0000 third [Value = 1]");
}

TEST_F(LogsPaneTest, SavesIntoTheDesktopsDocumentsFolderAndNeverOverAnEarlierFile) {
  std::filesystem::create_directories(folder_.path() / "config");
  std::ofstream(folder_.path() / "config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  write(kLaunch, "first", 0);
  open();
  const auto documents = folder_.path() / "home/Dokumente";

  // The folder does not exist yet: it is made.
  pane_->saveLogsButton()->performClick();
  const auto first = documents / "VessoraVPN data.txt";
  EXPECT_EQ(proposed, first);
  EXPECT_EQ(fileContents(first).value_or(""), *pane_->logs());
  EXPECT_EQ(testing::modeOf(first), 0600u);
  // Said the way people write it.
  expectSavedNotice("~/Dokumente/VessoraVPN data.txt");

  // A second save takes a new name; the first stays as it was.
  { std::ofstream(first) << "earlier"; }
  write(kLaunch, "second", 1);
  pane_->saveLogsButton()->performClick();
  const auto second = documents / "VessoraVPN data 2.txt";
  EXPECT_EQ(proposed, second);
  EXPECT_EQ(fileContents(second).value_or(""), *pane_->logs());
  EXPECT_EQ(fileContents(first).value_or(""), "earlier");

  // A file that appears after the name was proposed is not replaced either.
  answer = first;
  pane_->saveLogsButton()->performClick();
  EXPECT_EQ(fileContents(first).value_or(""), "earlier");
  EXPECT_EQ(fileContents(documents / "VessoraVPN data 3.txt").value_or(""), *pane_->logs());
  // The file it went to, not the one chosen.
  expectSavedNotice("~/Dokumente/VessoraVPN data 3.txt");

  // Nor is a link, nor what it points to.
  const auto target = folder_.path() / "target.txt";
  { std::ofstream(target) << "keep"; }
  const auto link = documents / "link.txt";
  std::filesystem::create_symlink(target, link);
  answer = link;
  pane_->saveLogsButton()->performClick();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(fileContents(target).value_or(""), "keep");
  EXPECT_EQ(fileContents(documents / "link 2.txt").value_or(""), *pane_->logs());
  expectSavedNotice("~/Dokumente/link 2.txt");

  // Outside the home folder the whole path.
  answer = folder_.path() / "outside.txt";
  pane_->saveLogsButton()->performClick();
  expectSavedNotice(answer->string());

  // Cancelling writes nothing.
  cancel = true;
  const auto before = std::distance(std::filesystem::directory_iterator(documents), {});
  pane_->saveLogsButton()->performClick();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents), {}), before);
  EXPECT_TRUE(pane_->saveAlert()->isHidden()) << "no notice, not even the last save's";
}

TEST_F(LogsPaneTest, WithoutADesktopFolderTheLogGoesToDocumentsInTheHome) {
  open();
  pane_->saveLogsButton()->performClick();
  EXPECT_EQ(proposed, folder_.path() / "home/Documents/VessoraVPN data.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(proposed));
}

TEST_F(LogsPaneTest, AFailedSaveShowsAnAlert) {
  open();
  answer = folder_.path() / "missing" / "saved.txt";
  pane_->saveLogsButton()->performClick();
  expectFailedNotice();
  EXPECT_FALSE(std::filesystem::exists(*answer));

  // A documents folder that cannot be made: nothing to choose from.
  pane_->saveAlert()->setHidden(true);
  std::ofstream(folder_.path() / "blocker") << "a file in the way";
  testing::ScopedEnvironment home("HOME", (folder_.path() / "blocker").string());
  asked = 0;
  pane_->saveLogsButton()->performClick();
  EXPECT_EQ(asked, 0);
  expectFailedNotice();
}

TEST_F(LogsPaneTest, ShowsTheVersionAndOpensTheSupportSite) {
  std::vector<std::string> opened;
  navigator_.setDestination([&](const Route& route) {
    if (route.url()) opened.push_back(*route.url());
  });
  open();
  // No Info.plist here: the fallbacks and today's date.
  EXPECT_EQ(pane_->versionField()->stringValue(), "1.0 (1), build date: 2023-11-14");
  pane_->hyperlinkTextFieldClicked(*pane_->contactSupport());
  clock_.runUntilIdle();
  EXPECT_EQ(opened, std::vector<std::string>{"https://support.vessora.net/home/"});
}

TEST_F(LogsPaneTest, WithoutAStoreTheLogIsEmpty) {
  store_.reset();
  open();
  EXPECT_EQ(pane_->loggerView()->string(), "");
  pane_->copyLogsButton()->performClick();
  EXPECT_EQ(appkit::Pasteboard::general().string(), "");
}

}  // namespace
}  // namespace vessora
