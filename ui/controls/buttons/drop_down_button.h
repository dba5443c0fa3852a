#pragma once

#include <memory>
#include <string>

#include "platform/appkit/button.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"

namespace vessora {

// A borderless sort-key button: its text, a space and a small arrow that
// points the way the list is ordered; white while it is the active key.
class DropDownButton : public appkit::Button {
 public:
  static constexpr quartz::Color inactiveColor = quartz::Color::rgb255(122, 134, 190);
  static constexpr appkit::Size arrowSize{8, 5};

  // What the title shows, as an attributed title would carry it.
  struct Title {
    std::string text;
    quartz::Font font;
    quartz::Color color;
    std::shared_ptr<const quartz::Image> arrow;
    appkit::Rect arrowBounds;
  };

  DropDownButton(std::string text, bool isActive, bool arrowUp);

  const std::string& text() const { return text_; }
  bool isActive() const { return isActive_; }
  void setActive(bool active);
  bool arrowUp() const { return arrowUp_; }
  void setArrowUp(bool up);
  const Title& attributedTitle() const { return title_; }

  void updateTitle();

  // The bundle's arrow, or one drawn here when the bundle has none.
  static std::shared_ptr<const quartz::Image> arrowImage(bool up);

 protected:
  void setUp() override;

 private:
  std::string text_;
  bool isActive_;
  bool arrowUp_;
  Title title_;
};

}  // namespace vessora
