/*
 * Declares the panel's view and the builder that wires it up. The presenter drives the view
 * through the overridden input methods, and the view reports clicks and its attachment through
 * output_. The accessors expose the subviews and the state fields for reading; the subview
 * pointers are null until setupViews() has run.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main/connection_panel_presenter.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view.h"
#include "ui/controls/indicators/vessora_loader.h"

namespace vessora {

// The connect button with the connection's status, lock, public address
// and location beside it. Owns its presenter. Main thread only.
class ConnectionPanelView final : public View, public ConnectionPanelViewInput {
 public:
  // The button starts 20 below the top and is 80 high, which leaves 23 beneath it.
  static constexpr double height = 123.0;
  static constexpr double buttonSide = 80.0;
  static constexpr quartz::Color progressColor = quartz::Color::rgb255(255, 195, 65);
  static constexpr quartz::Color connectedColor = quartz::Color::rgb255(40, 215, 153);
  static constexpr quartz::Color disconnectedColor = quartz::Color::rgb255(228, 59, 105);
  static constexpr quartz::Color detailColor = quartz::Color::rgb255(122, 134, 190);
  static constexpr const char* lockImage = "connection.lock";
  static constexpr const char* unlockImage = "connection.unlock";

  // The output must not be null: clicks and attachment call it unchecked.
  explicit ConnectionPanelView(std::shared_ptr<ConnectionPanelViewOutput> output) : output_(std::move(output)) {}

  void update(bool connected, const std::string& ip, const std::string& location, bool secured,
              const std::string& status) override;
  void showProgress(const std::string& status, const ConnectionPanelState& state) override;
  // Only hides: texts, state fields and the loader stay as they are, and the next update() or
  // showProgress() shows the panel again.
  void hide() override { setHidden(true); }
  void setConnectionEnabled(bool enabled) override;

  const std::shared_ptr<ConnectionPanelViewOutput>& output() const { return output_; }
  const std::shared_ptr<appkit::TextField>& connectionStatus() const { return connectionStatus_; }
  const std::shared_ptr<ImageView>& connectionSecureStatus() const { return connectionSecureStatus_; }
  const std::shared_ptr<appkit::TextField>& connectionIpAddress() const { return connectionIpAddress_; }
  const std::shared_ptr<appkit::TextField>& connectionLocation() const { return connectionLocation_; }
  const std::shared_ptr<VessoraLoader>& connectionLoader() const { return connectionLoader_; }
  const std::optional<bool>& connectStatus() const { return connectStatus_; }
  bool inprogress() const { return inprogress_; }

  void viewDidMoveToSuperview() override;
  void layout() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  void handleConnectionClick();
  void startConnectingAnimation();

  std::shared_ptr<ConnectionPanelViewOutput> output_;
  std::shared_ptr<appkit::TextField> connectionStatus_;
  std::shared_ptr<ImageView> connectionSecureStatus_;
  std::shared_ptr<appkit::TextField> connectionIpAddress_;
  std::shared_ptr<appkit::TextField> connectionLocation_;
  std::shared_ptr<VessoraLoader> connectionLoader_;
  // Text of the last showProgress(), emptied by update(), so that the same text starts an
  // animation again in a new attempt.
  std::string status_;
  // Empty until the first settled state, then its connected value; a reconnect sets it to false
  // early.
  std::optional<bool> connectStatus_;
  // True from showProgress() until the next update(); hide() doesn't clear it.
  bool inprogress_ = false;
};

// Wires a connection panel to the main presenter and returns its view,
// hidden until its first state.
struct ConnectionPanelBuilder {
  // The returned view keeps the presenter alive, so the caller has to hold on to the view.
  static std::shared_ptr<ConnectionPanelView> build(const std::shared_ptr<ConnectionPanelOutput>& output);
};

}  // namespace vessora
