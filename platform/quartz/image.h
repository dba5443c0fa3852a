#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/quartz/graphics_context.h"

namespace vessora::quartz {

// An immutable picture: either a PNG file, or drawing calls recorded into a
// fresh context of the image's size. A template image is a shape whose
// colour the user interface chooses (see `tinted`).
class Image {
 public:
  // "<name>.png" in the resource folder, or "<name>.template.png" for a
  // template image. Nothing when neither is a readable PNG.
  static std::shared_ptr<const Image> named(std::string_view name);
  // Where named images are looked up; the source tree's resources/images
  // unless changed.
  static void setResourceDirectory(std::filesystem::path directory);
  static std::shared_ptr<const Image> fromPNG(const std::filesystem::path& file, bool isTemplate = false);
  // Records what `draw` does into a new image of `size`.
  static std::shared_ptr<const Image> drawn(Size size, const std::function<void(GraphicsContext&)>& draw,
                                            bool isTemplate = false);

  Size size() const { return size_; }
  bool isTemplate() const { return isTemplate_; }
  // The PNG behind the image; empty for a drawn one.
  const std::filesystem::path& file() const { return file_; }
  // The recorded drawing; empty for a PNG.
  const std::vector<DrawOperation>& operations() const { return operations_; }

 private:
  Image(Size size, bool isTemplate) : size_(size), isTemplate_(isTemplate) {}

  Size size_;
  bool isTemplate_;
  std::filesystem::path file_;
  std::vector<DrawOperation> operations_;
};

// A copy of a template image filled with `color` where the image has ink
// (source-atop), no longer a template. Any other image comes back unchanged.
std::shared_ptr<const Image> tinted(const std::shared_ptr<const Image>& image, const Color& color);

}  // namespace vessora::quartz
