#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

#include "platform/quartz/render_surface.h"

namespace vessora::quartz {

// The picture decoded ahead of `file` as it was when the decode began, or
// null when none was started for it as it is now.
Surface takeDecodedAhead(const std::filesystem::path& file, std::filesystem::file_time_type written,
                         std::uintmax_t size);

// PNG files decoded once and kept while the file stays as it was (a file
// written again under the same name is read again). A large one, a backdrop
// that decodes to megabytes from a few kilobytes of file, is kept only from
// one drawing to the next that draws it again: under a turning loader it is
// drawn at every frame, and decoding it each time costs more than the rest
// of the frame; once a drawing goes without it, it goes.
class DecodedPNGs {
 public:
  // A reference of the caller's own: a picture too large to keep goes when
  // the caller and the drawings that use it let it go.
  Surface surfaceFor(const std::filesystem::path& file) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    const auto size = error ? 0 : std::filesystem::file_size(file, error);
    if (error) return nullptr;
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.written == written && it->second.size == size) {
      it->second.drawn = true;
      return it->second.surface ? Surface(cairo_surface_reference(it->second.surface.get())) : nullptr;
    }
    if (entries_.size() >= capacity) entries_.clear();
    Surface surface = takeDecodedAhead(file, written, size);
    if (!surface) surface.reset(cairo_image_surface_create_from_png(file.c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      entries_[file] = {written, size, nullptr};
      return nullptr;
    }
    const auto bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) *
                       static_cast<std::size_t>(cairo_image_surface_get_height(surface.get()));
    entries_[file] = {written, size, Surface(cairo_surface_reference(surface.get())), bytes > kLargestKept, true};
    return surface;
  }

  // A drawing begins: the large pictures the one before did not draw go.
  void beginDrawing() {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.large && !entry.second.drawn; });
    for (auto& [file, entry] : entries_) entry.drawn = false;
  }

 private:
  static constexpr std::size_t capacity = 256;
  static constexpr std::size_t kLargestKept = 256 * 1024;
  struct Entry {
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    Surface surface;
    bool large = false;
    bool drawn = false;
  };
  std::map<std::filesystem::path, Entry> entries_;
};

DecodedPNGs& decodedPNGs();

}  // namespace vessora::quartz
