// Draws every control of the kit, in its states, to PNG files so a person
// can look at them: ui-gallery [output folder].
#include <filesystem>
#include <iostream>

#include "platform/appkit/application.h"
#include "platform/appkit/window_renderer.h"
#include "platform/dispatch/clock.h"
#include "ui/gallery/gallery_pages.h"

int main(int argc, char** argv) {
  using namespace vessora;
  const std::filesystem::path folder = argc > 1 ? argv[1] : VESSORA_GALLERY_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << "ui-gallery: cannot make " << folder << ": " << error.message() << "\n";
    return 1;
  }
  int failures = 0;
  for (const auto& page : gallery::pages()) {
    // Each page starts at time zero of its own clock, so its animations are
    // caught at the moment the page chose.
    dispatch::ManualClockScope clock;
    appkit::Application::resetShared();
    auto window = page.make(page.size);
    const auto file = folder / (page.name + ".png");
    if (auto written = appkit::renderWindowToPNG(*window, file); !written.isSuccess()) {
      std::cerr << "ui-gallery: cannot write " << file << "\n";
      ++failures;
    }
    window->orderOut();
  }
  return failures == 0 ? 0 : 1;
}
