#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "preferences/preference_options.h"
#include "preferences/preference_pane.h"
#include "preferences/preferences_style.h"

namespace vessora {

// A pane of the window's fixed size made of rows of `Record`, laid from the
// top down: each row hangs under the view the row above handed back. The
// option views a row makes (radio groups, menus) are kept under its index,
// with the pane as their delegate.
template <typename Record>
class RowsPreferencePane : public PreferencePane, public PreferenceOptionsViewDelegate {
 public:
  using OptionsViews = std::map<int, std::vector<std::shared_ptr<PreferenceOptionsView>>>;

  using PreferencePane::PreferencePane;

  const OptionsViews& optionsViews() const { return optionsViews_; }

  void loadView() override {
    auto root = appkit::make<appkit::View>();
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    appkit::LayoutConstraint::activate({root->widthAnchor().equalToConstant(prefstyle::paneWidth),
                                        root->heightAnchor().equalToConstant(prefstyle::paneHeight)});
    setView(root);
  }

 protected:
  // Adds row `index`'s views to the pane and their constraints to
  // `constraints`; returns the view the next row hangs under. `below` is
  // the pane's own view for the first row.
  virtual std::shared_ptr<appkit::View> makeRow(int index, const Record& record,
                                                const std::shared_ptr<appkit::View>& below,
                                                std::vector<appkit::ConstraintPtr>& constraints) = 0;

  const std::vector<Record>& rows() const { return rows_; }

  void setRows(std::vector<Record> rows) {
    rows_ = std::move(rows);
    std::vector<appkit::ConstraintPtr> constraints;
    auto anchor = view();
    for (std::size_t i = 0; i < rows_.size(); ++i) anchor = makeRow(static_cast<int>(i), rows_[i], anchor, constraints);
    appkit::LayoutConstraint::activate(constraints);
  }

  // The row's option views; the caller adds and places them, then keeps
  // them with `keepOptionViews`.
  std::vector<std::shared_ptr<PreferenceOptionsView>> makeOptionViews(int index, const Record& record) {
    return vessora::makeOptionViews(
        index, record.options, std::weak_ptr<PreferenceOptionsViewDelegate>(sharedAs<RowsPreferencePane>()));
  }
  void keepOptionViews(int index, std::vector<std::shared_ptr<PreferenceOptionsView>> views) {
    if (!views.empty()) optionsViews_[index] = std::move(views);
  }

  // The row whose control carries `tag`, its tags counting up from
  // `tagBase`; null for a tag of no row.
  const Record* rowTagged(int tag, int tagBase) const {
    const int row = tag - tagBase;
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
  }

 private:
  std::vector<Record> rows_;
  OptionsViews optionsViews_;
};

}  // namespace vessora
