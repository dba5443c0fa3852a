/*
 * Declares the menu page's controller together with its sizes and colours. It is its own table's
 * data source and delegate and the quit text's delegate, so clicks and row queries all arrive at
 * one object. From there they pass to the output, while MenuControllerInput is the way back, by
 * which the rows are reloaded.
 */
#pragma once

#include <memory>
#include <vector>

#include "app/main/overlays/menu_interfaces.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"
#include "ui/controls/text_fields/advanced_text_field.h"

namespace vessora {

// Forward declarations are enough, as both are held only through shared_ptr here; code that calls
// into them includes their headers.
class BottomView;
class ImageView;

// The menu page: a dimmed backdrop over the whole container, header
// included, with a panel in its upper right corner holding a close icon,
// the rows and a bottom strip to quit.
class MenuController : public appkit::ViewController,
                       public MenuControllerInput,
                       public AdvancedTextFieldDelegate,
                       public appkit::TableViewDataSource,
                       public appkit::TableViewDelegate {
 public:
  static constexpr const char* columnIdentifier = "MenuColumn";
  static constexpr const char* quitText = "Quit VessoraVPN";
  static constexpr double rowHeight = 30.0;
  static constexpr double panelLeading = 100.0;
  // Free space below the panel, where the backdrop shows; panelLeading does the same on the left.
  static constexpr double panelBottomInset = 200.0;
  // Space the table leaves at the panel's bottom. The strip takes its height from this gap.
  static constexpr double stripHeight = 40.0;
  // Black at 53 percent lets 47 percent of the screen below through: a white 255 comes out near
  // 120.
  static constexpr quartz::Color backdrop = quartz::Color::black().withAlpha(0.53);
  static constexpr quartz::Color panelColor = quartz::Color::rgb255(32, 40, 100);
  static constexpr quartz::Color stripColor = quartz::Color::rgb255(3, 15, 75);

  // The output may be null: each use is checked, and the page then has no rows and ignores clicks.
  explicit MenuController(std::shared_ptr<MenuControllerOutput> output);

  const std::shared_ptr<MenuControllerOutput>& output() const { return output_; }
  const std::shared_ptr<appkit::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ImageView>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ImageView>& quitButton() const { return quitButton_; }
  const std::shared_ptr<appkit::View>& mainView() const { return mainView_; }
  const std::shared_ptr<BottomView>& bottomView() const { return bottomView_; }
  const std::shared_ptr<AdvancedTextField>& bottomText() const { return bottomText_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

  void reloadItems() override;
  void textFieldClicked(AdvancedTextField& field) override;

  int numberOfRows(appkit::TableView& table) override;
  appkit::ViewPtr viewFor(appkit::TableView& table, const appkit::TableColumnPtr& column, int row) override;
  double heightOfRow(appkit::TableView& table, int row) override;
  void selectionDidChange(appkit::TableView& table) override;

 private:
  // Keeps the presenter alive, since MenuCoordinator::navigate holds it only in a local variable.
  std::shared_ptr<MenuControllerOutput> output_;
  std::shared_ptr<appkit::TableView> tableView_;
  std::shared_ptr<ImageView> closeButton_;
  std::shared_ptr<ImageView> quitButton_;
  std::shared_ptr<appkit::View> mainView_;
  std::shared_ptr<BottomView> bottomView_;
  std::shared_ptr<AdvancedTextField> bottomText_;
  // The four constraints to the current container, empty until the page first appears inside one.
  std::vector<appkit::ConstraintPtr> edges_;
};

}  // namespace vessora
