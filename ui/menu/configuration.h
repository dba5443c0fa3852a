/*
 * Defines what a popup menu asks about its looks, as an abstract table of getters, and the
 * concrete table with the values in use. The views hold a table through a shared pointer to const
 * and read it while they set themselves up, so a different look means another subclass rather than
 * a setter. Overriding single getters of the concrete table is enough to vary it.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/cell.h"
#include "platform/appkit/types.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"

namespace vessora {

// There is no centred choice; the conversion below treats whatever is not left as right.
enum class Alignment { left, right };

// For labels, which take the toolkit's own alignment type; the menu title gets its alignment this
// way.
appkit::TextAlignment textAlignment(Alignment alignment);

namespace Padding {
// Distances inwards from the left and right edges, both given as positive numbers; the layout code
// negates the right one.
struct Horizontal {
  double left = 0;
  double right = 0;
};
// Space above and below, also positive; it adds to the height of what it surrounds.
struct Vertical {
  double top = 0;
  double bottom = 0;
};
}  // namespace Padding

// The style table of the popup menu: everything the menu, its window, its
// content, rows, hover surfaces and checkmarks draw with. Handed down the
// chain unchanged, so one table styles one menu throughout.
class Configuration {
 public:
  virtual ~Configuration() = default;

  // Gap between the bottom of the title and the top of the list; without a title it has no effect.
  virtual double titleSpacing() const = 0;
  virtual quartz::Font titleFont() const = 0;
  virtual quartz::Color titleColor() const = 0;
  virtual quartz::Color backgroundColor() const = 0;
  virtual double cornerRadius() const = 0;
  virtual bool hasShadow() const = 0;
  virtual bool opensBelowTarget() const = 0;
  virtual double verticalOffset() const = 0;
  virtual double fadeDuration() const = 0;
  // The title keeps to the left, right and top insets. The list spans the full width and keeps
  // only to the bottom one, and to the top one when there is no title.
  virtual appkit::EdgeInsets contentInsets() const = 0;
  // Nothing makes the list as tall as its content and turns scrolling off; a value fixes the
  // height, with its sign ignored, and turns scrolling on.
  virtual std::optional<double> listHeight() const = 0;
  virtual quartz::Color separatorColor() const = 0;
  // The line alone, without its vertical padding.
  virtual double separatorHeight() const = 0;
  // Measured from the edges of the list, not from the content insets.
  virtual Padding::Horizontal separatorHorizontalPadding() const = 0;
  virtual Padding::Vertical separatorVerticalPadding() const = 0;
  virtual bool showsCheckmark() const = 0;
  virtual Alignment alignment() const = 0;
  virtual Alignment imageAlignment() const = 0;
  virtual quartz::Font itemFont() const = 0;
  virtual double itemHeight() const = 0;
  virtual double itemWidth() const = 0;
  virtual quartz::Color hoverColor() const = 0;
  virtual quartz::Color itemTextColor() const = 0;
  virtual quartz::Color selectedItemTextColor() const = 0;
  virtual quartz::Color checkmarkColor() const = 0;
  virtual double checkmarkSize() const = 0;
  // Given to the layer as it is: the tick scales with its view, the stroke does not.
  virtual double checkmarkLineWidth() const = 0;
  virtual double itemSpacing() const = 0;
  virtual std::optional<double> imageSize() const = 0;
  virtual quartz::Color imageTintColor() const = 0;
  virtual quartz::Color selectedImageTintColor() const = 0;
  virtual double hoverAnimationDuration() const = 0;
};

// The one table the application ships; its values never change.
class MenuConfiguration : public Configuration {
 public:
  double titleSpacing() const override { return 8.0; }
  quartz::Font titleFont() const override;
  quartz::Color titleColor() const override { return quartz::Color::white(); }
  quartz::Color backgroundColor() const override { return quartz::Color::rgb255(32, 40, 100); }
  double cornerRadius() const override { return 5.0; }
  bool hasShadow() const override { return true; }
  bool opensBelowTarget() const override { return true; }
  double verticalOffset() const override { return 0.0; }
  double fadeDuration() const override { return 0.15; }
  appkit::EdgeInsets contentInsets() const override { return {0, 10, 0, 0}; }
  std::optional<double> listHeight() const override { return std::nullopt; }
  quartz::Color separatorColor() const override { return quartz::Color::rgb255(76, 161, 132); }
  double separatorHeight() const override { return 1.0; }
  Padding::Horizontal separatorHorizontalPadding() const override { return {16, 16}; }
  // With the line of 1 this makes a separator 4 + 1 + 4 = 9 high.
  Padding::Vertical separatorVerticalPadding() const override { return {4, 4}; }
  bool showsCheckmark() const override { return true; }
  Alignment alignment() const override { return Alignment::left; }
  Alignment imageAlignment() const override { return Alignment::left; }
  quartz::Font itemFont() const override;
  double itemHeight() const override { return 30.0; }
  double itemWidth() const override { return 100.0; }
  quartz::Color hoverColor() const override { return quartz::Color::rgb255(122, 134, 190); }
  quartz::Color selectedItemTextColor() const override { return quartz::Color::white(); }
  quartz::Color itemTextColor() const override { return quartz::Color::rgb255(122, 134, 190); }
  quartz::Color checkmarkColor() const override { return quartz::Color::white(); }
  double checkmarkSize() const override { return 0.0; }
  double checkmarkLineWidth() const override { return 0.0; }
  double itemSpacing() const override { return 8.0; }
  std::optional<double> imageSize() const override { return 24.0; }
  quartz::Color imageTintColor() const override { return quartz::Color::white(); }
  quartz::Color selectedImageTintColor() const override { return quartz::Color::white(); }
  double hoverAnimationDuration() const override { return 0.15; }
};

}  // namespace vessora
