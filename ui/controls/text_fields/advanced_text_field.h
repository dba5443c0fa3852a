/*
 * Pairs a label with the interface it reports clicks to. The label refers to its delegate weakly,
 * so someone else must own the delegate, and once that is gone the label stops changing colour and
 * reporting.
 */
#pragma once

#include <memory>

#include "platform/appkit/text_field.h"
#include "platform/appkit/tracking_area.h"
#include "platform/quartz/color.h"

namespace vessora {

class AdvancedTextField;

class AdvancedTextFieldDelegate {
 public:
  virtual ~AdvancedTextFieldDelegate() = default;
  virtual void textFieldClicked(AdvancedTextField& field) = 0;
};

// A label that, once it has a delegate, lights up under the pointer and,
// with the hand cursor on, reports clicks.
class AdvancedTextField : public appkit::TextField {
 public:
  static constexpr quartz::Color normalTextColor = quartz::Color::rgb255(122, 134, 190);

  explicit AdvancedTextField(appkit::Rect frame = {});

  // Null if no delegate was set or it has been destroyed, so test the result before use.
  std::shared_ptr<AdvancedTextFieldDelegate> advancedDelegate() const { return advancedDelegate_.lock(); }
  void setAdvancedDelegate(std::weak_ptr<AdvancedTextFieldDelegate> d) { advancedDelegate_ = std::move(d); }
  bool useHandCursor() const { return useHandCursor_; }
  void setUseHandCursor(bool use);
  const std::shared_ptr<appkit::TrackingArea>& installedTrackingArea() const { return trackingArea_; }

  void setFrame(appkit::Rect frame) override;
  void resetCursorRects() override;
  void mouseDown(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  std::weak_ptr<AdvancedTextFieldDelegate> advancedDelegate_;
  // Off at first: a delegate alone brings the hover colour but no clicks.
  bool useHandCursor_ = false;
  // Handed to replaceTrackingArea on each setFrame.
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
};

}  // namespace vessora
