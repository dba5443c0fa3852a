/*
 * Builds the connection panel and turns the presenter's states into text, colours and loader
 * animations. The setup methods create and pin the subviews; the other methods use them without a
 * null check, so setup has to come first. showProgress() handles a state on its way to another and
 * update() a settled one. They share status_, connectStatus_, inprogress_ and the loader's
 * connecting flag, which decide whether an animation starts. Clicks go back through output_, and
 * the builder ties view, presenter and output together.
 */
#include "app/main/connection_panel_view.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"

namespace vessora {
namespace {

std::shared_ptr<appkit::TextField> makeLabel(const char* font, double size, quartz::Color color) {
  auto field = appkit::make<appkit::TextField>();
  field->setBezeled(false);
  field->setBordered(false);
  field->setDrawsBackground(false);
  field->setEditable(false);
  field->setSelectable(false);
  field->setUsesSingleLineMode(false);
  // Zero lifts the line limit, as in AppKit, so a label may wrap.
  field->setMaximumNumberOfLines(0);
  field->setAlignment(appkit::TextAlignment::left);
  field->setFont(quartz::Font::namedOrSystem(font, size));
  field->setTextColor(color);
  // setupConstraints() places the label; constraints made from the autoresizing mask would
  // conflict with those.
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  return field;
}

}  // namespace

void ConnectionPanelView::setupViews() {
  setHidden(true);
  setTranslatesAutoresizingMaskIntoConstraints(false);
  connectionStatus_ = makeLabel("Spartan-Bold", 16.0, disconnectedColor);
  addSubview(connectionStatus_);

  connectionSecureStatus_ = appkit::make<ImageView>();
  if (auto image = quartz::Image::named(unlockImage)) connectionSecureStatus_->setImage(quartz::tinted(image, detailColor));
  connectionSecureStatus_->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  connectionSecureStatus_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(connectionSecureStatus_);

  connectionIpAddress_ = makeLabel("Spartan-SemiBold", 13.0, detailColor);
  addSubview(connectionIpAddress_);
  connectionLocation_ = makeLabel("Spartan-Light", 13.0, detailColor);
  // A long place ends in an ellipsis at the panel's edge rather than
  // running off it.
  connectionLocation_->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  addSubview(connectionLocation_);

  // An empty frame is enough, since setupConstraints() sizes the button.
  connectionLoader_ = appkit::make<VessoraLoader>(appkit::Rect{}, true);
  connectionLoader_->setTranslatesAutoresizingMaskIntoConstraints(false);
  connectionLoader_->setEnabled(true);
  // The view owns the loader, so an action that held the view strongly would keep both alive.
  connectionLoader_->setOnAction(
      appkit::weakAction(sharedAs<ConnectionPanelView>(), &ConnectionPanelView::handleConnectionClick));
  connectionLoader_->setBackCircleColor(VessoraLoader::loaderBack);
  connectionLoader_->setArcColor(quartz::Color::rgb255(126, 133, 182));
  connectionLoader_->setKeyholeColor(VessoraLoader::redColor);
  connectionLoader_->setArcWidth(3.0);
  connectionLoader_->setHasShadow(true);
  connectionLoader_->updateLayer();
  addSubview(connectionLoader_);
}

void ConnectionPanelView::setupConstraints() {
  auto& button = *connectionLoader_;
  auto& status = *connectionStatus_;
  auto& lock = *connectionSecureStatus_;
  auto& ip = *connectionIpAddress_;
  auto& location = *connectionLocation_;
  // With a height of 123 the middle lies at 61.5. The button spans 20 to 100 from the top, the
  // status ends at 54.5, the lock runs from 61.5 to 78.5, and the location starts there, under the
  // address. Across, the button covers 30 to 110, status and lock start at 135, and the address
  // starts at 135 + 13 + 5.6 = 153.6.
  appkit::LayoutConstraint::activate({
      heightAnchor().equalToConstant(height),
      button.widthAnchor().equalToConstant(buttonSide),
      button.heightAnchor().equalToConstant(buttonSide),
      button.leadingAnchor().equalTo(leadingAnchor(), 30.0),
      button.topAnchor().equalTo(topAnchor(), 20.0),
      status.bottomAnchor().equalTo(centerYAnchor(), -7.0),
      status.leadingAnchor().equalTo(button.trailingAnchor(), 25.0),
      status.trailingAnchor().equalTo(trailingAnchor()),
      lock.topAnchor().equalTo(centerYAnchor()),
      lock.leadingAnchor().equalTo(status.leadingAnchor()),
      lock.widthAnchor().equalToConstant(13.0),
      lock.heightAnchor().equalToConstant(17.0),
      ip.bottomAnchor().equalTo(lock.bottomAnchor()),
      ip.leadingAnchor().equalTo(lock.trailingAnchor(), 5.6),
      ip.trailingAnchor().equalTo(trailingAnchor(), -10.0),
      location.topAnchor().equalTo(ip.bottomAnchor()),
      location.leadingAnchor().equalTo(ip.leadingAnchor()),
      location.trailingAnchor().equalTo(ip.trailingAnchor()),
  });
}

// Marks the loader as connecting, which update() later reads to learn that an attempt was showing.
// The callback asks for another cycle only while inprogress_ holds; update() clears that, so a
// late callback doesn't bring the connecting look back.
void ConnectionPanelView::startConnectingAnimation() {
  connectionLoader_->connecting = true;
  // The callback is handed to a loader this view owns, so it takes a weak pointer to avoid a
  // cycle.
  std::weak_ptr<ConnectionPanelView> weak = sharedAs<ConnectionPanelView>();
  connectionLoader_->animateConnecting([weak] {
    auto self = weak.lock();
    if (self && self->inprogress_) self->connectionLoader_->repeatConnectingCycle();
  });
}

// Shows a passing state. The text decides whether an animation may start and the state's kind
// decides which; a kind not named below changes only the text and colour.
void ConnectionPanelView::showProgress(const std::string& status, const ConnectionPanelState& state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Set before the animation starts, because its callback reads it.
  inprogress_ = true;
  // The same text again leaves the running animation alone.
  if (status != status_) {
    status_ = status;
    if (state.is<ConnectionPanelState::Reconnecting>()) {
      // The tunnel no longer counts as connected, so a later update(true) is a change again and
      // plays the connected animation.
      connectStatus_ = false;
      startConnectingAnimation();
    } else if (state.is<ConnectionPanelState::Disconnecting>()) {
      // With the flag cleared, update() sees no attempt to end. connectStatus_ stays as it was, so
      // after a connected tunnel update(false) still takes its disconnected branch.
      connectionLoader_->connecting = false;
      connectionLoader_->animateDisconnected();
    } else if (state.is<ConnectionPanelState::Connecting>()) {
      startConnectingAnimation();
    }
  }
  connectionStatus_->setStringValue(status);
  connectionStatus_->setTextColor(progressColor);
  // The previous state's address, place and lock no longer hold; update() fills them in again.
  connectionIpAddress_->setStringValue("");
  connectionLocation_->setStringValue("");
  connectionSecureStatus_->setImage(nullptr);
  setHidden(false);
}

// Shows a settled state. Texts and colours are set on every call, an animation starts only on a
// change: a second update(true) in a row just refreshes the texts.
void ConnectionPanelView::update(bool connected, const std::string& ip, const std::string& location, bool secured,
                                 const std::string& status) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A final state ends whatever attempt the button was showing: an attempt
  // that failed straight back to "not connected" would otherwise chase in
  // yellow for good, and the next attempt, under the same text, would not
  // start its look.
  const bool wasConnecting = connectionLoader_->connecting;
  inprogress_ = false;
  status_.clear();
  connectionLoader_->connecting = false;
  // connectStatus_ is empty before the first settled state. Empty differs from true, so a first
  // update(true) animates; a first update(false) with no attempt showing matches neither branch
  // and leaves the button as it is.
  if (connected && (connectStatus_ != true || wasConnecting)) {
    connectionLoader_->animateConnected();
  } else if (!connected && (wasConnecting || connectStatus_ == true)) {
    // Also straight from connected: a tunnel that drops by itself passes
    // through no state of its own, and the button must not stay green.
    connectionLoader_->animateDisconnected();
  }
  // Stored only now, since the branches above compare against the previous value.
  connectStatus_ = connected;
  connectionStatus_->setStringValue(status);
  connectionStatus_->setTextColor(connected ? connectedColor : disconnectedColor);
  connectionIpAddress_->setStringValue(ip);
  connectionLocation_->setStringValue(location);
  // The lock follows secured alone, while the status colour follows connected.
  connectionSecureStatus_->setImage(quartz::Image::named(secured ? lockImage : unlockImage));
  setHidden(false);
}

void ConnectionPanelView::setConnectionEnabled(bool enabled) {
  VESSORA_ASSERT_MAIN_QUEUE();
  connectionLoader_->setEnabled(enabled);
}

// AppKit also calls this on removal, when superview() is null; the presenter hears only of being
// added.
void ConnectionPanelView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  if (superview()) output_->didMoveToSuperview();
}

// Layout passes can come many times, so the rotation is requested only while the loader reports no
// animation yet.
void ConnectionPanelView::layout() {
  View::layout();
  if (!connectionLoader_->wasAnimated()) connectionLoader_->startRotation(false);
}

// The presenter goes first: if it answers at once with a new state, the loader may already be
// animating when the check below is made.
void ConnectionPanelView::handleConnectionClick() {
  output_->didClickConnection();
  if (!connectionLoader_->wasAnimated()) connectionLoader_->startRotation(false);
}

// Without an output the panel is still built, but nothing subscribes it to updates. The presenter
// has to exist before the view, which takes it in its constructor, and gets the view back through
// setViewInput().
std::shared_ptr<ConnectionPanelView> ConnectionPanelBuilder::build(const std::shared_ptr<ConnectionPanelOutput>& output) {
  auto presenter = std::make_shared<ConnectionPanelPresenter>(output);
  if (output) {
    // The output holds the emitter, so both captures are weak: a strong one could keep the output
    // or the presenter alive through its own subscription. The callback returns false once the
    // presenter is gone.
    output->updateEmitter().subscribe([weak = std::weak_ptr<ConnectionPanelPresenter>(presenter),
                                       weakOutput = std::weak_ptr<ConnectionPanelOutput>(output)](const Void&) {
      auto panel = weak.lock();
      if (!panel) return false;
      if (!weakOutput.expired()) panel->refresh();
      return true;
    });
  }
  auto view = appkit::make<ConnectionPanelView>(presenter);
  presenter->setViewInput(view);
  return view;
}

}  // namespace vessora
