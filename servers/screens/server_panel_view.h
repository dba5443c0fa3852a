#pragma once

#include <memory>

#include "platform/appkit/text_field.h"
#include "servers/screens/server_panel_presenter.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view.h"

namespace vessora {

// The main screen's framed panel with the chosen location: a caption set
// into the top rule, the country in bold, the city below it, a map and an
// arrow. Made hidden; clickable once a location shows.
class ServerPanelView final : public View, public ServerPanelViewInput {
 public:
  static constexpr double panelHeight = 87;

  explicit ServerPanelView(std::shared_ptr<ServerPanelViewOutput> output);

  void hide() override { setHidden(true); }
  void enableSelection() override;
  void show(const std::string& country, const std::string& city) override;

  const std::shared_ptr<appkit::View>& topLine() const { return topLine_; }
  const std::shared_ptr<appkit::TextField>& headerField() const { return headerField_; }
  const std::shared_ptr<appkit::TextField>& countryField() const { return countryField_; }
  const std::shared_ptr<appkit::TextField>& cityField() const { return cityField_; }
  const std::shared_ptr<ImageView>& mapView() const { return mapView_; }
  const std::shared_ptr<ImageView>& arrowView() const { return arrowView_; }
  const std::shared_ptr<appkit::View>& bottomLine() const { return bottomLine_; }

  void viewDidMoveToSuperview() override;

 protected:
  void setUp() override;
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::shared_ptr<ServerPanelViewOutput> output_;
  std::shared_ptr<appkit::View> topLine_;
  std::shared_ptr<appkit::TextField> headerField_;
  std::shared_ptr<appkit::TextField> countryField_;
  std::shared_ptr<appkit::TextField> cityField_;
  std::shared_ptr<ImageView> mapView_;
  std::shared_ptr<ImageView> arrowView_;
  std::shared_ptr<appkit::View> bottomLine_;
};

}  // namespace vessora
