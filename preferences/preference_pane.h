#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/view_controller.h"

namespace vessora::quartz {
class Image;
}

namespace vessora {

// The name of a pane; also the identifier of its toolbar item.
struct PreferencePaneIdentifier {
  std::string rawValue;

  // The pane's localised title; none for a name no pane carries.
  std::optional<std::string> localizedTitle() const;
  friend bool operator==(const PreferencePaneIdentifier&, const PreferencePaneIdentifier&) = default;
};

namespace pane {
inline const PreferencePaneIdentifier general{"General"};
inline const PreferencePaneIdentifier protocol{"Protocol"};
inline const PreferencePaneIdentifier application{"Application"};
inline const PreferencePaneIdentifier account{"Account"};
inline const PreferencePaneIdentifier support{"Support"};
}  // namespace pane

// A view controller shown by a preferences window. Its title is taken from
// the identifier on first use and kept.
class PreferencePane : public appkit::ViewController {
 public:
  explicit PreferencePane(PreferencePaneIdentifier identifier, std::string iconName = {})
      : identifier_(std::move(identifier)), iconName_(std::move(iconName)) {}

  const PreferencePaneIdentifier& preferencePaneIdentifier() const { return identifier_; }
  const std::string& preferencePaneTitle();
  // The named image, or an empty zero-size one when there is none.
  std::shared_ptr<const quartz::Image> toolbarItemIcon() const;

 private:
  PreferencePaneIdentifier identifier_;
  std::string iconName_;
  std::optional<std::string> title_;
};

using PreferencePanePtr = std::shared_ptr<PreferencePane>;

// An image of size 0 x 0, for panes without an icon.
std::shared_ptr<const quartz::Image> emptyImage();

}  // namespace vessora
