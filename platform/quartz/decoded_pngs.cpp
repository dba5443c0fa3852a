#include "platform/quartz/decoded_pngs.h"

#include <future>
#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/quartz/renderer.h"

namespace vessora::quartz {
namespace {

// The one PNG decodeAhead decodes, until a drawing takes it.
struct AheadSlot {
  struct Decode {
    std::filesystem::path file;
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    std::future<Surface> surface;
  };
  Mutex mutex;
  std::optional<Decode> decode VESSORA_GUARDED_BY(mutex);
};

AheadSlot& aheadSlot() {
  static auto* slot = new AheadSlot;  // a decode still under way at exit is let be
  return *slot;
}

}  // namespace

// The picture decoded ahead of `file` as it was when the decode began, or
// null when none was started for it as it is now.
Surface takeDecodedAhead(const std::filesystem::path& file, std::filesystem::file_time_type written,
                         std::uintmax_t size) {
  std::optional<AheadSlot::Decode> taken;
  {
    AheadSlot& slot = aheadSlot();
    MutexLock lock(slot.mutex);
    if (!slot.decode || slot.decode->file != file) return nullptr;
    taken.swap(slot.decode);
  }
  Surface surface = taken->surface.get();
  if (taken->written != written || taken->size != size) return nullptr;
  return surface;
}

DecodedPNGs& decodedPNGs() {
  static thread_local DecodedPNGs cache;
  return cache;
}

void decodeAhead(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  const auto size = error ? 0 : std::filesystem::file_size(file, error);
  if (error) return;
  auto surface = std::async(std::launch::async, [file] {
    Surface decoded(cairo_image_surface_create_from_png(file.c_str()));
    return decoded;
  });
  std::optional<AheadSlot::Decode> replaced;
  AheadSlot& slot = aheadSlot();
  MutexLock lock(slot.mutex);
  replaced.swap(slot.decode);
  slot.decode = AheadSlot::Decode{file, written, size, std::move(surface)};
}

}  // namespace vessora::quartz
