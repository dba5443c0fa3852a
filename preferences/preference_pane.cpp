/*
 * Supplies a preferences pane's title and toolbar icon, the title from a fixed table that pairs
 * pane names with text keys.
 */
#include "preferences/preference_pane.h"

#include <array>
#include <utility>

#include "platform/quartz/image.h"
#include "platform/system/bundle.h"

namespace vessora {

std::optional<std::string> PreferencePaneIdentifier::localizedTitle() const {
  static constexpr std::array<std::pair<const char*, const char*>, 5> keys = {{
      {"Account", "preference.identifier.account"},
      {"General", "preference.identifier.options"},
      {"Application", "preference.identifier.interface"},
      {"Protocol", "preference.identifier.protocols"},
      {"Support", "preference.identifier.logs"},
  }};
  for (const auto& [raw, key] : keys) {
    if (rawValue == raw) return system::Bundle::main()->localizedString(key);
  }
  return std::nullopt;
}

const std::string& PreferencePane::preferencePaneTitle() {
  // A name missing from the table is stored as an empty title, which still counts as set, so the
  // lookup is not repeated on later calls.
  if (!title_) title_ = identifier_.localizedTitle().value_or("");
  return *title_;
}

std::shared_ptr<const quartz::Image> PreferencePane::toolbarItemIcon() const {
  if (!iconName_.empty()) {
    if (auto image = quartz::Image::named(iconName_)) return image;
  }
  // Reached for an empty icon name as well as for a name without an image.
  return emptyImage();
}

std::shared_ptr<const quartz::Image> emptyImage() {
  return quartz::Image::drawn({0, 0}, [](quartz::GraphicsContext&) {});
}

}  // namespace vessora
