/*
 * Declares a text field that shows a link, recolours it while the pointer is over it and tells a
 * delegate about clicks. The constructor only stores font and alignment for setUp to apply; the
 * text, underline and normal colour come later through setup. Both setup and hovering end in
 * showLink.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/text_field.h"
#include "platform/appkit/tracking_area.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"

namespace vessora {

class HyperlinkTextField;

// The field holds it weakly, so the implementer must be kept alive by someone else; once it is
// gone, clicks do nothing.
class HyperlinkTextFieldDelegate {
 public:
  virtual ~HyperlinkTextFieldDelegate() = default;
  virtual void hyperlinkTextFieldClicked(HyperlinkTextField& field) = 0;
};

// A label drawn as a link: its colour, an optional underline, a hand
// cursor, another colour under the pointer, and clicks told to a delegate.
class HyperlinkTextField : public appkit::TextField {
 public:
  static constexpr quartz::Color defaultLinkColor = quartz::Color::rgb255(173, 179, 210, 0.8);

  HyperlinkTextField(appkit::Rect frame, std::optional<quartz::Font> font, appkit::TextAlignment alignment);

  // The hovered colour given here is not kept: owners set `hoveredColor`.
  void setup(std::optional<std::string> link, std::optional<bool> underline,
             std::optional<quartz::Color> hoveredColor, std::optional<quartz::Color> normalColor);

  // Read afresh each time the pointer enters, so a new value shows at the next entry; while unset,
  // hovering shows defaultLinkColor.
  std::optional<quartz::Color> hoveredColor;
  std::shared_ptr<HyperlinkTextFieldDelegate> hyperlinkDelegate() const { return hyperlinkDelegate_.lock(); }
  void setHyperlinkDelegate(std::weak_ptr<HyperlinkTextFieldDelegate> d) { hyperlinkDelegate_ = std::move(d); }
  const std::shared_ptr<appkit::TrackingArea>& installedTrackingArea() const { return trackingArea_; }

  void layout() override;
  void resetCursorRects() override;
  void mouseDown(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  void showLink(const std::optional<quartz::Color>& color);

  std::optional<quartz::Font> initialFont_;
  appkit::TextAlignment initialAlignment_;
  std::optional<std::string> link_;
  // Kept to bring the colour back when the pointer leaves; unset means defaultLinkColor.
  std::optional<quartz::Color> normalColor_;
  std::optional<bool> underline_;
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
  std::weak_ptr<HyperlinkTextFieldDelegate> hyperlinkDelegate_;
};

}  // namespace vessora
