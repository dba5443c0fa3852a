/*
 * Shows the user's messages as a table of one column, or a short text when there are none. The
 * controller stores no messages: the table asks it for row count, cells and heights, and it asks
 * output_ each time. Loading runs in a fixed order: loadView makes the root, setupViews fills it,
 * setupConstraints ties the parts together and update picks what is visible. Later changes come in
 * through reload, which goes over the main queue, while each appearance tells output_ that the
 * list has been seen.
 */
#include "messaging/notifications/screens/notification_controller.h"

#include "messaging/notifications/screens/notification_screen_style.h"
#include "platform/appkit/weak_action.h"
#include "platform/dispatch/queue.h"
#include "platform/quartz/image.h"
#include "platform/system/bundle.h"
#include "ui/controls/views/view.h"

namespace vessora {

NotificationController::NotificationController(std::shared_ptr<NotificationControllerOutput> output,
                                               std::function<ViewControllerPtr()> headerCreationClosure,
                                               MessageLinkOpener openLink)
    : LazyNavigationBarProvider(std::move(headerCreationClosure)),
      output_(std::move(output)),
      openLink_(std::move(openLink)) {
  // The views exist from construction on, but are wired up later: setupViews needs a shared
  // pointer to this controller, which is not to be had inside its constructor.
  buttonClose_ = appkit::make<ImageView>();
  notificationsView_ = appkit::make<appkit::TableView>();
  scrollView_ = appkit::make<appkit::ScrollView>();
  emptyTextField_ = appkit::make<appkit::TextField>();
}

void NotificationController::loadView() {
  auto root = appkit::make<View>();
  root->setAutoresizesSubviews(true);
  // Leaves the root's frame to constraints; viewDidAppear adds the ones that tie it to its
  // superview.
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(notificationStyle::listBackground);
  setView(root);
}

// The order matters. Constraints may only link views that already share an ancestor, so setupViews
// comes first, and update comes last to reveal one of the two views that setupViews hid.
void NotificationController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  setupViews();
  setupConstraints();
  update(output_->hasNotifications());
}

void NotificationController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto root = view();
  if (auto parent = root->superview()) {
    // The view can appear many times and under another parent. Dropping the previous four
    // constraints first keeps them from piling up or holding on to the old parent; on the first
    // appearance there are none.
    appkit::LayoutConstraint::deactivate(edges_);
    edges_ = {root->topAnchor().equalTo(parent->topAnchor()), root->leadingAnchor().equalTo(parent->leadingAnchor()),
              root->trailingAnchor().equalTo(parent->trailingAnchor()),
              root->bottomAnchor().equalTo(parent->bottomAnchor())};
    appkit::LayoutConstraint::activate(edges_);
  }
  // The user sees the list now, so what it holds counts as read.
  output_->listDidAppear();
}

void NotificationController::setupViews() {
  auto root = view();
  if (auto image = quartz::Image::named("close")) {
    buttonClose_->setImage(image);
    buttonClose_->setUseHandCursor(true);
    // The controller owns the button, so an action that owned the controller in turn would keep
    // both alive forever.
    buttonClose_->setOnAction(appkit::weakAction(sharedAs<NotificationController>(),
                                                [](NotificationController& self) { self.output_->closeList(); }));
    root->addSubview(buttonClose_);
  } else {
    // A null button is how setupConstraints learns that there is no image, so that it lets the
    // list start at the root's top edge.
    buttonClose_.reset();
  }

  auto column = std::make_shared<appkit::TableColumn>(columnIdentifier);
  column->setEditable(false);
  column->setWidth(1);
  notificationsView_->addTableColumn(column);
  notificationsView_->setBackgroundColor(std::nullopt);
  notificationsView_->setSelectionHighlightStyle(appkit::TableSelectionHighlightStyle::none);
  notificationsView_->setRowSizeStyle(appkit::TableRowSizeStyle::custom);
  notificationsView_->setHeaderView(nullptr);
  auto self = sharedAs<NotificationController>();
  notificationsView_->setDelegate(std::static_pointer_cast<appkit::TableViewDelegate>(self));
  notificationsView_->setDataSource(std::static_pointer_cast<appkit::TableViewDataSource>(self));

  // The list and the empty text both start hidden; update shows exactly one of them.
  scrollView_->setHidden(true);
  scrollView_->setDrawsBackground(false);
  scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  scrollView_->setHasVerticalScroller(true);
  scrollView_->setDocumentView(notificationsView_);
  root->addSubview(scrollView_);

  emptyTextField_->setHidden(true);
  emptyTextField_->setBezeled(false);
  emptyTextField_->setDrawsBackground(false);
  emptyTextField_->setEditable(false);
  emptyTextField_->setSelectable(false);
  emptyTextField_->setTextColor(notificationStyle::quietText);
  emptyTextField_->setFont(quartz::Font::namedOrSystem("Spartan-Light", 14));
  emptyTextField_->setAlignment(appkit::TextAlignment::center);
  emptyTextField_->setMaximumNumberOfLines(2);
  emptyTextField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(emptyTextField_);
}

void NotificationController::setupConstraints() {
  auto root = view();
  std::vector<appkit::ConstraintPtr> constraints;
  if (buttonClose_) {
    buttonClose_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // With the button, the list starts 11 + 23 + 3 = 37 below the root's top. The trailing
    // constant is negative because it has to move the button inwards from the right edge.
    constraints = {buttonClose_->topAnchor().equalTo(root->topAnchor(), 11),
                   buttonClose_->trailingAnchor().equalTo(root->trailingAnchor(), -10),
                   buttonClose_->widthAnchor().equalToConstant(23),
                   buttonClose_->heightAnchor().equalToConstant(23),
                   scrollView_->topAnchor().equalTo(buttonClose_->bottomAnchor(), 3)};
  } else {
    constraints = {scrollView_->topAnchor().equalTo(root->topAnchor())};
  }
  // These hold with or without the button. The empty text sits in the centre, half as wide as the
  // root and a fifth as high: 160 by 80 in a root of 320 by 400.
  constraints.insert(constraints.end(),
                     {scrollView_->leadingAnchor().equalTo(root->leadingAnchor()),
                      scrollView_->trailingAnchor().equalTo(root->trailingAnchor()),
                      scrollView_->bottomAnchor().equalTo(root->bottomAnchor()),
                      emptyTextField_->centerXAnchor().equalTo(root->centerXAnchor()),
                      emptyTextField_->centerYAnchor().equalTo(root->centerYAnchor()),
                      emptyTextField_->widthAnchor().equalTo(root->widthAnchor(), 0.5, 0),
                      emptyTextField_->heightAnchor().equalTo(root->heightAnchor(), 0.2, 0)});
  appkit::LayoutConstraint::activate(constraints);
}

// One flag sets both hidden states in opposite ways, so the list and the text never show together.
// Without messages the table is hidden and not reloaded, which means it catches up at the next
// update that has some.
void NotificationController::update(bool hasNotifications) {
  if (hasNotifications) {
    notificationsView_->reloadData();
  } else {
    emptyTextField_->setStringValue(system::Bundle::main()->localizedString("notifications.list.empty"));
  }
  emptyTextField_->setHidden(hasNotifications);
  scrollView_->setHidden(!hasNotifications);
}

// Returns before anything has changed on screen. The queued block holds the controller weakly, so
// a pending reload does not prolong its life, and it asks output_ only when it runs, so it shows
// the state of that moment and not that of the call.
void NotificationController::reload() {
  std::weak_ptr<NotificationController> weak = sharedAs<NotificationController>();
  dispatch::Queue::main().async([weak] {
    auto self = weak.lock();
    // A screen never shown has nothing to bring up to date: its first
    // appearance loads it from the presenter.
    if (!self || !self->isViewLoaded()) return;
    self->update(self->output_->hasNotifications());
  });
}

int NotificationController::numberOfRows(appkit::TableView&) {
  return static_cast<int>(output_->numberOfNotifications());
}

appkit::ViewPtr NotificationController::viewFor(appkit::TableView& table, const appkit::TableColumnPtr& column,
                                                int row) {
  // The checks run from left to right, and the count has to come before front(), which is
  // undefined on an empty vector.
  if (!column || table.numberOfColumns() == 0 || column != table.tableColumns().front()) return nullptr;
  auto model = output_->cellModel(row);
  // A row outside the presenter's list has no model and so gets no view.
  if (!model) return nullptr;
  // Each request gets a new cell, so configure never meets contents left over from another row.
  auto cell = appkit::make<NotificationRecordCell>(openLink_);
  cell->configure(*model);
  return cell;
}

// The height is worked out from the model at the table's present width, without the cell that
// viewFor makes, so both must lay out a message alike or its text will not fit the row. Narrower
// tables can need taller rows. A row without a model gets the fixed standard height.
double NotificationController::heightOfRow(appkit::TableView& table, int row) {
  auto model = output_->cellModel(row);
  return model ? NotificationRecordCell::heightFitting(*model, table.bounds().width()) : notificationStyle::rowHeight;
}

}  // namespace vessora
