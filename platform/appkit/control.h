#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/cell.h"
#include "platform/appkit/view.h"

namespace vessora::quartz {
class TextLayer;
}

namespace vessora::appkit {

class Control;

// What a control runs when the user works it, told which control it was.
using ControlAction = std::function<void(Control& sender)>;

// A view that sends an action when the user works it. An owner that wants
// the action for itself gives the control a typed callback (`weakAction`
// makes one that holds the owner weakly); only an action meant for whoever
// answers it in the responder chain, as editing commands are, goes by name.
// A click is a mouse-down followed by a mouse-up inside the control;
// releasing outside sends nothing. Values and look live in the cell.
class Control : public View {
 public:
  explicit Control(Rect frame = {});

  std::shared_ptr<Cell> cell() const { return cell_; }
  virtual void setCell(std::shared_ptr<Cell> cell);

  bool isEnabled() const { return cell_->isEnabled(); }
  virtual void setEnabled(bool enabled);
  void setOnAction(ControlAction action) { onAction_ = std::move(action); }
  // The name sent up the responder chain when there is no callback.
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return onAction_ || !action_.empty(); }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // Runs the callback, or sends the named action through the application;
  // false when the control has no action or nobody handled it.
  bool sendAction();
  // A click made by code: the same as the user's.
  virtual void performClick(const std::shared_ptr<Object>& sender = nullptr);

  const std::string& stringValue() const { return cell_->stringValue(); }
  virtual void setStringValue(std::string value);
  double doubleValue() const { return doubleValue_; }
  virtual void setDoubleValue(double value);
  const quartz::Font& font() const { return cell_->font(); }
  void setFont(quartz::Font font);
  TextAlignment alignment() const { return cell_->alignment(); }
  void setAlignment(TextAlignment alignment);
  LineBreakMode lineBreakMode() const { return cell_->lineBreakMode(); }
  void setLineBreakMode(LineBreakMode mode) { cell_->setLineBreakMode(mode); }
  bool isHighlighted() const { return cell_->isHighlighted(); }
  void setHighlighted(bool highlighted);
  bool isTracking() const { return tracking_; }

  Size intrinsicContentSize() const override;
  void draw(quartz::GraphicsContext& context, Rect dirtyRect) override;

  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;

 protected:
  void setUp() override;
  // The cell a new control gets.
  virtual std::shared_ptr<Cell> makeCell() const { return make<Cell>(); }
  // Runs on a completed click before the action goes out (buttons turn
  // their state here).
  virtual void clickCompleted() {}
  // The text the control shows in its text layer, and where.
  virtual std::string shownText() const;
  virtual std::optional<quartz::Color> shownTextColor() const { return cell_->textColor(); }
  virtual bool shownUnderlined() const { return false; }
  // Whether the text breaks into lines at the text layer's width; text
  // that does not stays on its one line, cut at the control's edge.
  virtual bool shownWrapped() const { return true; }
  // Whether what the text layer's frame leaves out stays unseen.
  virtual bool clipsShownText() const { return !shownWrapped(); }
  // Where the text layer sits in the title rectangle: one line, centred.
  virtual Rect textLayerFrame(Rect title) const;
  // `text` cut to the title rectangle's width with an ellipsis, when it
  // does not wrap and the line break mode truncates its tail.
  std::string truncatedToTitle(std::string text) const;
  void syncTextLayer();
  void contentChanged();

 private:
  bool inside(const Event& event) const;

  std::shared_ptr<Cell> cell_;
  ControlAction onAction_;
  Action action_;
  int tag_ = 0;
  double doubleValue_ = 0;
  bool tracking_ = false;
  std::shared_ptr<quartz::TextLayer> textLayer_;
};

}  // namespace vessora::appkit
