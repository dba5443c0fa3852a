#pragma once

#include <memory>

#include "platform/appkit/control.h"
#include "platform/appkit/view.h"
#include "platform/dispatch/notification_center.h"

namespace vessora::appkit {

// Shows part of its document view: the clip view's bounds origin is the
// scroll position, kept inside the document, and nothing of the document
// outside its bounds shows.
// The document hears when the visible size changes (it may re-tile), and
// a change of the document's frame keeps the scroll position inside it and
// moves the enclosing scroll view's scrollers.
class ClipView : public View {
 public:
  using View::View;
  ~ClipView() override;
  // Flipped with its document, so that a flipped document starts at the top.
  bool isFlipped() const override { return document_ && document_->isFlipped(); }
  ViewPtr documentView() const { return document_; }
  void setDocumentView(ViewPtr view);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  // Scrolls to `origin`, clamped to the document.
  void scrollToPoint(Point origin);
  // The clamped origin for a wished one.
  Point constrainOrigin(Point origin) const;

 protected:
  void setUp() override;
  void frameDidChange(Rect oldFrame) override;

 private:
  void documentFrameChanged();

  ViewPtr document_;
  dispatch::NotificationCenter::Token documentObserver_;
  bool drawsBackground_ = true;
};

// The knob of a scroll view: `doubleValue` is the position (0 at the top,
// 1 at the bottom), `knobProportion` the visible share.
class Scroller : public Control {
 public:
  using Control::Control;
  static constexpr double width = 15;
  double knobProportion() const { return knobProportion_; }
  void setKnobProportion(double proportion);
  enum class Part { knob, knobSlot };
  virtual Rect rectForPart(Part part) const;

 private:
  double knobProportion_ = 1;
};

// A clip view over a document with optional overlay scrollers. The scroll
// wheel scrolls the document and moves the scrollers.
class ScrollView : public View {
 public:
  using View::View;

  std::shared_ptr<ClipView> contentView() const { return clip_; }
  void setContentView(std::shared_ptr<ClipView> clip);
  ViewPtr documentView() const { return clip_->documentView(); }
  void setDocumentView(ViewPtr view) { clip_->setDocumentView(std::move(view)); }
  bool hasVerticalScroller() const { return hasVertical_; }
  void setHasVerticalScroller(bool has);
  bool hasHorizontalScroller() const { return hasHorizontal_; }
  void setHasHorizontalScroller(bool has) { hasHorizontal_ = has; }
  std::shared_ptr<Scroller> verticalScroller() const { return vertical_; }
  void setVerticalScroller(std::shared_ptr<Scroller> scroller);
  bool drawsBackground() const { return clip_->drawsBackground(); }
  void setDrawsBackground(bool draws) { clip_->setDrawsBackground(draws); }
  // Scrolls so the clip view's origin is `origin` and updates the scrollers.
  void scrollTo(Point origin);
  // Moves the scrollers to the clip view's current position.
  void reflectScrolledClipView();

  void layout() override;
  void scrollWheel(const Event& event) override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<ClipView> clip_;
  std::shared_ptr<Scroller> vertical_;
  bool hasVertical_ = false;
  bool hasHorizontal_ = false;
};

}  // namespace vessora::appkit
