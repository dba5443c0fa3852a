#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/gallery/gallery_pages.h"

namespace vessora::gallery {

// What a gallery program does: draws every page to <folder>/<name>.png, the
// folder being its first argument or `defaultFolder`, and answers 0 when
// every page was written. Pages that show the application's texts are given
// `localisation`, a strings table that stands in as the main bundle's for
// the run. Messages name the program.
int drawPages(std::string_view program, const std::vector<Page>& pages, int argc, char** argv,
              const std::filesystem::path& defaultFolder,
              const std::optional<std::filesystem::path>& localisation = std::nullopt);

}  // namespace vessora::gallery
