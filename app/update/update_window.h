#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/view_controller.h"
#include "platform/update/updater.h"

namespace vessora::appkit {
class TextField;
class Window;
}  // namespace vessora::appkit

namespace vessora {

class FlatButton;

// The update window's content: what a check found, the release notes as
// plain text (markup in them is shown as the characters it is made of, never
// followed), and the choices.
class UpdateViewController final : public appkit::ViewController {
 public:
  enum class Kind { found, upToDate, failed };
  struct Content {
    Kind kind = Kind::found;
    std::string title;
    std::string message;
    std::string notes;
  };
  // `done` hears the choice once; found windows offer three, the others only
  // a dismissal (no choice).
  using Done = std::function<void(std::optional<update::UpdateChoice>)>;

  UpdateViewController(Content content, Done done) : content_(std::move(content)), done_(std::move(done)) {}

  static appkit::Size sizeFor(Kind kind);

  void loadView() override;

  const std::shared_ptr<appkit::TextField>& titleLabel() const { return title_; }
  const std::shared_ptr<appkit::TextField>& messageLabel() const { return message_; }
  const std::shared_ptr<appkit::TextField>& notesLabel() const { return notes_; }
  // In their order on screen, left to right.
  const std::vector<std::shared_ptr<FlatButton>>& buttons() const { return buttons_; }

 private:
  std::shared_ptr<FlatButton> makeButton(const std::string& title, std::optional<update::UpdateChoice> choice,
                                         bool primary);
  void answer(std::optional<update::UpdateChoice> choice);

  Content content_;
  Done done_;
  std::shared_ptr<appkit::TextField> title_;
  std::shared_ptr<appkit::TextField> message_;
  std::shared_ptr<appkit::TextField> notes_;
  std::vector<std::shared_ptr<FlatButton>> buttons_;
};

// What people see of the updater: one small window at a time, replaced by
// the next thing to show. Main thread only.
class UpdateWindow final : public update::UserDriver, public std::enable_shared_from_this<UpdateWindow> {
 public:
  // `currentVersion` as people read it, "1.0.0 (1)".
  explicit UpdateWindow(std::string currentVersion) : currentVersion_(std::move(currentVersion)) {}

  void showUpdateFound(const update::AppcastItem& item, const std::string& releaseNotes,
                       std::function<void(update::UpdateChoice)> reply) override;
  void showUpToDate() override;
  void showUpdaterError(const Error& error) override;

  const std::shared_ptr<appkit::Window>& window() const { return window_; }
  std::shared_ptr<UpdateViewController> content() const { return content_; }

 private:
  void present(UpdateViewController::Content content, std::function<void(update::UpdateChoice)> reply);

  std::string currentVersion_;
  std::shared_ptr<appkit::Window> window_;
  std::shared_ptr<UpdateViewController> content_;
};

// The localised text of `key` with each "%@" replaced by the next argument.
std::string localizedFormat(const char* key, const std::vector<std::string>& arguments = {});

}  // namespace vessora
