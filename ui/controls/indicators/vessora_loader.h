#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/tracking_area.h"
#include "platform/dispatch/timer.h"
#include "platform/quartz/color.h"
#include "platform/quartz/shape_layer.h"
#include "ui/controls/indicators/connection_layer.h"

namespace vessora {

// The round connect button: a shadowed back disc, a keyhole and eight arcs
// in three rings that turn slowly and pulse in colour as the connection
// state changes. A mouse-down sends its action. Without the hint it serves
// the wait screens as a plain animated loader.
class VessoraLoader : public appkit::Control {
 public:
  // Seconds between the hints while disconnected.
  static constexpr double tapHereInterval = 35.0;

  static constexpr quartz::Color loaderBack = quartz::Color::rgb255(46, 51, 80);
  static constexpr quartz::Color tapHereBackColor = quartz::Color::rgb255(71, 80, 130);
  static constexpr quartz::Color whiteColor = quartz::Color::white();
  static constexpr quartz::Color yellowColor = quartz::Color::rgb255(255, 216, 8);
  static constexpr quartz::Color redColor = quartz::Color::rgb255(229, 93, 129);
  static constexpr quartz::Color orangeColor = quartz::Color::rgb255(254, 147, 67);
  static constexpr quartz::Color lightGreenColor = quartz::Color::rgb255(148, 215, 80);
  static constexpr quartz::Color mediumGreenColor = quartz::Color::rgb255(94, 215, 117);
  static constexpr quartz::Color greenColor = quartz::Color::rgb255(40, 215, 153);

  VessoraLoader(appkit::Rect frame, bool showTapHere);
  ~VessoraLoader() override;

  // Style: each takes effect on the fills at once, on the arcs at the next
  // layout.
  quartz::Color arcColor() const { return arcColor_; }
  void setArcColor(quartz::Color color);
  quartz::Color keyholeColor() const { return keyholeColor_; }
  void setKeyholeColor(quartz::Color color);
  double arcWidth() const { return arcWidth_; }
  void setArcWidth(double width);
  quartz::Color backCircleColor() const { return backCircleColor_; }
  void setBackCircleColor(quartz::Color color);
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow);

  // Set by the owner while a connection attempt runs; the delayed steps of
  // the connecting look act only while it holds.
  bool connecting = false;
  bool wasAnimated() const { return wasAnimated_; }
  bool isDisconnected() const { return isDisconnected_; }

  void startRotation(bool clockwise);
  // `completion` runs six seconds later when the attempt is still running.
  void animateConnecting(std::function<void()> completion);
  void repeatConnectingCycle();
  void animateConnected();
  void animateDisconnected();

  const std::shared_ptr<quartz::ShapeLayer>& backgroundCircle() const { return backgroundCircle_; }
  const std::shared_ptr<quartz::ShapeLayer>& taphereLayer() const { return taphereLayer_; }
  const std::shared_ptr<ConnectionLayer>& keyholeLayer() const { return keyholeLayer_; }
  // Upper large, right large, left large, right middle, left middle, left
  // low, upper low, bottom low.
  const std::vector<std::shared_ptr<ConnectionLayer>>& arcLayers() const { return arcLayers_; }
  const std::vector<std::shared_ptr<ConnectionLayer>>& largeArcLayers() const { return largeArcLayers_; }
  const std::vector<std::shared_ptr<ConnectionLayer>>& middleArcLayers() const { return middleArcLayers_; }
  const std::vector<std::shared_ptr<ConnectionLayer>>& lowArcLayers() const { return lowArcLayers_; }
  // The pending hint timer, if any.
  std::shared_ptr<dispatch::Timer> taphereTimer() const { return taphereTimer_.lock(); }

  // Drawn by its layers alone: no title or picture of its own gives it a
  // natural size, and asking its cell would measure text before the first
  // window shows. Its owners size it.
  appkit::Size intrinsicContentSize() const override { return {noIntrinsicMetric, noIntrinsicMetric}; }
  void updateLayer() override;
  void layout() override;
  void mouseDown(const appkit::Event& event) override;
  void updateTrackingAreas() override;

 protected:
  void setUp() override;
  void viewDidMoveToWindow() override;

 private:
  void layoutLayers();
  void configureArc(ConnectionLayer& arc, double radius, double start, double end);
  void drawBackgroundCircle();
  void drawKeyhole();
  static void addRotation(quartz::Layer& layer, bool clockwise);
  void setRotationSpeed(float speed);
  void removeConnectingAnimations();
  static void animateArcColor(ConnectionLayer& arc, quartz::Color from, quartz::Color to, double step, double hold,
                              double repeatCount);
  void animateKeyholeColor(quartz::Color color, double duration);
  void pulse(const std::vector<std::shared_ptr<ConnectionLayer>>& arcs, quartz::Color to, double step);
  void armTapHereTimer();
  void cancelTapHereTimer();
  void timerHandler();
  void playTapHereHint(double step, double repeatCount);
  void makeTapHereLayer();
  void after(double seconds, std::function<void(VessoraLoader&)> step);

  quartz::Color arcColor_ = quartz::Color::rgb255(80, 90, 190);
  quartz::Color keyholeColor_ = quartz::Color::rgb255(80, 90, 190);
  double arcWidth_ = 5.0;
  quartz::Color backCircleColor_ = quartz::Color::clear();
  bool hasShadow_ = false;
  bool showTapHere_;
  bool wasAnimated_ = false;
  bool isDisconnected_ = true;
  // Set once the hint has been armed (at construction with the hint, or by
  // a disconnection): the button then hints whenever it is shown
  // disconnected.
  bool hintWanted_ = false;

  std::shared_ptr<quartz::ShapeLayer> backgroundCircle_ = quartz::ShapeLayer::make();
  std::shared_ptr<quartz::ShapeLayer> taphereLayer_ = quartz::ShapeLayer::make();
  std::shared_ptr<ConnectionLayer> upperLargeArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> rightLargeArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> leftLargeArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> rightMiddleArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> leftMiddleArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> leftLowArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> upperLowArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> bottomLowArc_ = ConnectionLayer::make();
  std::shared_ptr<ConnectionLayer> keyholeLayer_ = ConnectionLayer::make();
  std::vector<std::shared_ptr<ConnectionLayer>> arcLayers_;
  std::vector<std::shared_ptr<ConnectionLayer>> largeArcLayers_;
  std::vector<std::shared_ptr<ConnectionLayer>> middleArcLayers_;
  std::vector<std::shared_ptr<ConnectionLayer>> lowArcLayers_;
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
  std::weak_ptr<dispatch::Timer> taphereTimer_;
};

}  // namespace vessora
