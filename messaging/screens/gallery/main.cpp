// Draws the message list and the banner to PNG files beside
// the kit's pictures: notification-gallery [output folder].
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "messaging/screens/gallery/notification_gallery_pages.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/dispatch/clock.h"
#include "platform/system/bundle.h"

namespace {

// The empty list's text comes from the application's own texts, so the pages
// read them from a bundle made of the source tree's localisation.
std::filesystem::path makeTextBundle() {
  const auto bundle = std::filesystem::temp_directory_path() / ("vessora-notification-gallery-" + std::to_string(::getpid())) /
                      "Gallery.app";
  const auto texts = bundle / "Contents" / "Resources" / "en.lproj";
  std::filesystem::create_directories(texts);
  std::filesystem::copy_file(VESSORA_RESOURCES_DIR "/en.lproj/Localizable.strings", texts / "Localizable.strings",
                             std::filesystem::copy_options::overwrite_existing);
  vessora::system::Bundle::setMain(std::make_shared<vessora::system::Bundle>(bundle));
  return bundle.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vessora;
  const std::filesystem::path folder = argc > 1 ? argv[1] : VESSORA_GALLERY_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << "notification-gallery: cannot make " << folder << ": " << error.message() << "\n";
    return 1;
  }
  const auto textBundle = makeTextBundle();
  int failures = 0;
  for (const auto& page : gallery::notificationPages()) {
    dispatch::ManualClockScope clock;
    appkit::Application::resetShared();
    auto window = page.make(page.size);
    const auto file = folder / (page.name + ".png");
    if (auto written = appkit::renderWindowToPNG(*window, file); !written.isSuccess()) {
      std::cerr << "notification-gallery: cannot write " << file << "\n";
      ++failures;
    }
    window->orderOut();
  }
  std::filesystem::remove_all(textBundle, error);
  return failures == 0 ? 0 : 1;
}
