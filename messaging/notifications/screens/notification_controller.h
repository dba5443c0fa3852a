#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "messaging/notifications/notification_presenter.h"
#include "messaging/notifications/screens/notification_record_cell.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "ui/controls/views/image_view.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"

namespace vessora {

// What the coordinator asks of the list screen.
class NotificationControllerInput {
 public:
  virtual ~NotificationControllerInput() = default;
  // Later on the main queue: shows the presenter's current rows.
  virtual void reload() = 0;
  virtual void update(bool hasNotifications) = 0;
};

// The list of the user's messages, newest on top as the interactor orders
// them, with a close button and a text for an empty list. What it shows
// counts as read once it appears; while it is off screen it only follows
// the list.
class NotificationController final : public appkit::ViewController,
                                     public appkit::TableViewDataSource,
                                     public appkit::TableViewDelegate,
                                     public LazyNavigationBarProvider,
                                     public NotificationControllerInput {
 public:
  static constexpr const char* columnIdentifier = "NotificationList";

  NotificationController(std::shared_ptr<NotificationControllerOutput> output,
                         std::function<ViewControllerPtr()> headerCreationClosure, MessageLinkOpener openLink = {});

  void reload() override;
  void update(bool hasNotifications) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

  int numberOfRows(appkit::TableView&) override;
  appkit::ViewPtr viewFor(appkit::TableView& table, const appkit::TableColumnPtr& column, int row) override;
  double heightOfRow(appkit::TableView&, int) override;

  // Null when the image "close" is missing.
  std::shared_ptr<ImageView> buttonClose() const { return buttonClose_; }
  const std::shared_ptr<appkit::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<appkit::TableView>& notificationsView() const { return notificationsView_; }
  const std::shared_ptr<appkit::TextField>& emptyTextField() const { return emptyTextField_; }

 private:
  void setupViews();
  void setupConstraints();

  const std::shared_ptr<NotificationControllerOutput> output_;
  MessageLinkOpener openLink_;
  std::shared_ptr<ImageView> buttonClose_;
  std::shared_ptr<appkit::ScrollView> scrollView_;
  std::shared_ptr<appkit::TableView> notificationsView_;
  std::shared_ptr<appkit::TextField> emptyTextField_;
  std::vector<appkit::ConstraintPtr> edges_;
};

}  // namespace vessora
