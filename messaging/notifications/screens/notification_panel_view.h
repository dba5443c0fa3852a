#pragma once

#include <memory>
#include <vector>

#include "messaging/notifications/notification_local.h"
#include "messaging/notifications/screens/notification_panel_message.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/text_field.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view.h"

namespace vessora {

// The banner as its owner drives it.
class NotificationPanelViewInput {
 public:
  virtual ~NotificationPanelViewInput() = default;
  virtual void updateBackground(const NotificationPanelMessage& message) = 0;
  virtual void updateText(const NotificationPanelMessage& message) = 0;
  virtual void setPanelHidden(bool hidden) = 0;
};

// The owner of a banner; hears when it is put into or taken out of a view.
class NotificationPanelOutput {
 public:
  virtual ~NotificationPanelOutput() = default;
  virtual void notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel) = 0;
};

// A strip of one or two centred lines in the colours of an error or of a
// piece of information; one that grows with its text shows every line of
// a long message, as tall as they need. It swallows clicks: nothing on it
// acts.
class NotificationPanelView final : public View, public NotificationPanelViewInput {
 public:
  static constexpr int textLines = 2;

  explicit NotificationPanelView(std::weak_ptr<NotificationPanelOutput> output);

  void updateBackground(const NotificationPanelMessage& message) override;
  void updateText(const NotificationPanelMessage& message) override;
  void setPanelHidden(bool hidden) override;
  // Off by default: the banner keeps its height and two lines.
  void setGrowsWithText(bool grows);
  bool growsWithText() const { return growsWithText_; }

  // Never made: the banner shows no image.
  const std::shared_ptr<ImageView>& icon() const { return icon_; }
  const std::shared_ptr<appkit::TextField>& notificationTextView() const { return notificationTextView_; }

  void viewDidMoveToSuperview() override;
  void mouseDown(const appkit::Event&) override {}
  void layout() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::weak_ptr<NotificationPanelOutput> output_;
  std::shared_ptr<ImageView> icon_;
  std::shared_ptr<appkit::TextField> notificationTextView_;
  appkit::ConstraintPtr height_, leading_, trailing_;
  bool growsWithText_ = false;
};

// Hides the banner, gives it the message's colours and text, and shows it
// unless the message is `none`.
void showPanelMessage(NotificationPanelViewInput& panel, const NotificationPanelMessage& message);

// A notice whose page address is a URL becomes a link, any other one
// information; both show the notice's title.
NotificationPanelMessage panelMessage(const NotificationLocal& notice);

// What the main screen does when its banner is attached: hide it, then show
// the last notice of the last scheduled list, if it has a subject. True
// when it showed one.
bool showLastScheduledNotice(NotificationPanelViewInput& panel,
                             const std::optional<std::vector<NotificationLocal>>& lastScheduled);

}  // namespace vessora
