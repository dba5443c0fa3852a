#pragma once

#include <memory>
#include <string>

#include "platform/appkit/text_field.h"
#include "platform/appkit/tracking_area.h"
#include "servers/list/server_list_record.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view.h"

namespace vessora {

// The cells of the server list's rows. They show what they are given and
// pass every click on to the list. Each can be configured again, so the
// list may hand a cell that scrolled out of sight to another row.

// A city: pin, name and latency bars; lights up under the pointer.
class CityServerCell final : public View {
 public:
  static constexpr double rowHeight = 41;
  static constexpr const char* identifier = "CityServerCell";

  CityServerCell(std::string city, ServerListCityRecord::LatencyType latency);

  void configure(const std::string& city, ServerListCityRecord::LatencyType latency);

  // The image the latency class shows.
  static std::string latencyImageName(ServerListCityRecord::LatencyType latency);

  const std::shared_ptr<ImageView>& locationImage() const { return locationImage_; }
  const std::shared_ptr<DynamicTextField>& titleField() const { return titleField_; }
  const std::shared_ptr<ImageView>& latencyImage() const { return latencyImage_; }
  const std::string& latencyImageShown() const { return latencyImageShown_; }
  bool isHovered() const { return hovered_; }

  std::shared_ptr<appkit::View> hitTest(appkit::Point) override { return nullptr; }
  void updateTrackingAreas() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;
  void hoverChanged(bool inside) override;

 private:
  std::string city_;
  ServerListCityRecord::LatencyType latency_;
  std::shared_ptr<ImageView> locationImage_;
  std::shared_ptr<DynamicTextField> titleField_;
  std::shared_ptr<ImageView> latencyImage_;
  std::shared_ptr<appkit::View> bottomLine_;
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
  std::string latencyImageShown_;
  bool hovered_ = false;
};

// A country: flag, name and the arrow that tells whether it is open.
class CountryServerCell final : public View {
 public:
  static constexpr double rowHeight = 41;
  static constexpr const char* identifier = "CountryServerCell";

  CountryServerCell(std::string flag, std::string country, bool expanded);

  void configure(const std::string& flag, const std::string& country, bool expanded);

  bool expanded() const { return expanded_; }
  const std::string& arrowImageShown() const { return arrowImageShown_; }
  const std::shared_ptr<ImageView>& flagImage() const { return flagImage_; }
  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<ImageView>& arrowImage() const { return arrowImage_; }

  std::shared_ptr<appkit::View> hitTest(appkit::Point) override { return nullptr; }
  void viewDidMoveToSuperview() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::string flag_;
  std::string country_;
  bool expanded_ = false;
  std::shared_ptr<ImageView> flagImage_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<ImageView> arrowImage_;
  std::shared_ptr<appkit::View> bottomLine_;
  appkit::ConstraintPtr heightConstraint_;
  std::string flagShown_;
  std::string arrowImageShown_;
};

// The free plan's notice between the free countries and the paid ones.
class InfoServerCell final : public View {
 public:
  static constexpr double rowHeight = 25;
  static constexpr const char* identifier = "InfoServerCell";

  explicit InfoServerCell(std::string text);

  void configure(const std::string& text);

  const std::shared_ptr<ImageView>& lockImage() const { return lockImage_; }
  const std::shared_ptr<appkit::TextField>& textField() const { return textField_; }

  std::shared_ptr<appkit::View> hitTest(appkit::Point) override { return nullptr; }

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::string text_;
  std::shared_ptr<ImageView> lockImage_;
  std::shared_ptr<appkit::TextField> textField_;
};

}  // namespace vessora
