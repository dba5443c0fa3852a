#include "ui/gallery/gallery_runner.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/dispatch/clock.h"
#include "platform/system/bundle.h"

namespace vessora::gallery {
namespace {

// A bundle made of the one strings table, so look-ups by key find the
// application's own texts; answers the folder to remove afterwards.
std::filesystem::path installTextBundle(std::string_view program, const std::filesystem::path& localisation) {
  const auto root = std::filesystem::temp_directory_path() /
                    (std::string(program) + "-" + std::to_string(::getpid()));
  const auto bundle = root / "Gallery.app";
  const auto texts = bundle / "Contents" / "Resources" / "en.lproj";
  std::filesystem::create_directories(texts);
  std::filesystem::copy_file(localisation, texts / "Localizable.strings",
                             std::filesystem::copy_options::overwrite_existing);
  system::Bundle::setMain(std::make_shared<system::Bundle>(bundle));
  return root;
}

}  // namespace

int drawPages(std::string_view program, const std::vector<Page>& pages, int argc, char** argv,
              const std::filesystem::path& defaultFolder, const std::optional<std::filesystem::path>& localisation) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : defaultFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << program << ": cannot make " << folder << ": " << error.message() << "\n";
    return 1;
  }
  const auto textBundle = localisation ? std::optional(installTextBundle(program, *localisation)) : std::nullopt;
  // The pages speak English, dates too, and count days on one calendar,
  // whatever the locale and time zone of whoever draws them.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  int failures = 0;
  for (const auto& page : pages) {
    // Each page starts at time zero of its own clock, so its animations are
    // caught at the moment the page chose.
    dispatch::ManualClockScope clock;
    appkit::Application::resetShared();
    auto window = page.make(page.size);
    const auto file = folder / (page.name + ".png");
    if (auto written = appkit::renderWindowToPNG(*window, file); !written.isSuccess()) {
      std::cerr << program << ": cannot write " << file << "\n";
      ++failures;
    }
    window->orderOut();
  }
  if (textBundle) std::filesystem::remove_all(*textBundle, error);
  return failures == 0 ? 0 : 1;
}

}  // namespace vessora::gallery
