#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/image_scaling.h"

namespace vessora::appkit {

enum class ButtonType { momentaryPushIn, pushOnPushOff, toggle, switchButton, radio, momentaryChange, onOff };
enum class BezelStyle { rounded, regularSquare, smallSquare, texturedRounded, recessed, inline_ };
enum class ImagePosition { noImage, imageOnly, imageLeft, imageRight, imageBelow, imageAbove, imageOverlaps,
                           imageLeading, imageTrailing };

// A push button, toggle, check box or radio button. A completed click turns
// the state (toggles, check boxes; a radio button turns on) and then sends
// the action. The key equivalent clicks the button from the keyboard.
class Button : public Control {
 public:
  explicit Button(Rect frame = {}) : Control(frame) {}
  static std::shared_ptr<Button> withTitle(std::string title, ControlAction action = {});

  const std::string& title() const { return stringValue(); }
  void setTitle(std::string title) { setStringValue(std::move(title)); }
  const std::string& alternateTitle() const { return alternateTitle_; }
  void setAlternateTitle(std::string title);
  std::shared_ptr<const quartz::Image> image() const { return cell()->image(); }
  void setImage(std::shared_ptr<const quartz::Image> image);
  std::shared_ptr<const quartz::Image> alternateImage() const { return alternateImage_; }
  void setAlternateImage(std::shared_ptr<const quartz::Image> image);
  ImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(ImagePosition position);
  // Whether the image sits against the title rather than at the edge.
  bool imageHugsTitle() const { return imageHugsTitle_; }
  void setImageHugsTitle(bool hugs) { imageHugsTitle_ = hugs; }
  ImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(ImageScaling scaling) { imageScaling_ = scaling; }
  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType type) { type_ = type; }
  BezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(BezelStyle style) { bezelStyle_ = style; }
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered);
  ControlState state() const { return cell()->state(); }
  virtual void setState(ControlState state);
  std::optional<quartz::Color> contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<quartz::Color> color);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  ModifierFlags keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(ModifierFlags mask) { keyModifiers_ = mask; }

  // A button counts y from its top edge down; the layouts of the buttons
  // drawn with layers are written that way.
  bool isFlipped() const override { return true; }
  Size intrinsicContentSize() const override;
  void draw(quartz::GraphicsContext& context, Rect dirtyRect) override;
  bool performKeyEquivalent(const Event& event) override;

 protected:
  void setUp() override;
  void clickCompleted() override;
  std::string shownText() const override;

 private:
  // Where the image and the title go inside the bounds.
  Rect imageRect() const;

  std::string alternateTitle_;
  std::shared_ptr<const quartz::Image> alternateImage_;
  ImagePosition imagePosition_ = ImagePosition::noImage;
  bool imageHugsTitle_ = false;
  ImageScaling imageScaling_ = ImageScaling::proportionallyDown;
  ButtonType type_ = ButtonType::momentaryPushIn;
  BezelStyle bezelStyle_ = BezelStyle::rounded;
  std::optional<quartz::Color> contentTintColor_;
  std::string keyEquivalent_;
  ModifierFlags keyModifiers_ = 0;
};

}  // namespace vessora::appkit
