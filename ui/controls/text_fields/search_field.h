#pragma once

#include <memory>

#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"
#include "ui/controls/text_fields/search_field_output.h"

namespace vessora {

// The server list's search box on the dark interface: muted text on a
// rounded dark background and a clear cross that is always shown. It only
// reports; the owner filters, and removes the box when the user cancels.
// The owner is held weakly, so the box never keeps it alive.
class SearchField : public appkit::SearchField {
 public:
  static constexpr quartz::Color queryColor = quartz::Color::rgb255(124, 134, 186);
  static constexpr quartz::Color boxColor = quartz::Color::rgb255(39, 45, 78);
  static constexpr quartz::Color clearButtonTint = quartz::Color::rgb255(122, 134, 190);
  static constexpr double cornerRadius = 5.0;
  static constexpr double clearButtonSize = 12.0;
  static constexpr double clearButtonInset = 7.5;
  static constexpr appkit::Size magnifierSize{13.0, 13.2};

  // Placed by constraints, so it starts with the zero frame.
  explicit SearchField(std::weak_ptr<SearchFieldOutput> output) : output_(std::move(output)) {}

  std::shared_ptr<SearchFieldOutput> output() const { return output_.lock(); }
  const std::shared_ptr<appkit::Button>& clearButton() const { return clearButton_; }

 protected:
  void setUp() override;

 private:
  void installMagnifier();
  void installClearButton();

  std::weak_ptr<SearchFieldOutput> output_;
  std::shared_ptr<appkit::Button> clearButton_;
};

}  // namespace vessora
