/*
 * Turns a name, a file or a drawing function into an immutable picture. A PNG's pixels are not
 * decoded here: the header is read for the size and the path is kept. A drawn picture runs its
 * function at once against a fresh recording context and keeps the operations. Tinting is built on
 * that second route, wrapping the template image and a colour fill in a new drawing.
 */
#include "platform/quartz/image.h"

#include <array>
#include <fstream>

namespace vessora::quartz {
namespace {

std::filesystem::path& resourceDirectory() {
  static std::filesystem::path directory = VESSORA_QUARTZ_IMAGE_DIR;
  return directory;
}

// Each byte is widened before the shift, as 0x80 or more moved up 24 bits would not fit a signed
// int. Bytes 00 00 01 00 give 256.
uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The pixel size from the header chunk, which a PNG must start with.
std::optional<Size> pngSize(const std::filesystem::path& file) {
  static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 24> header{};
  // The 24 bytes are the signature (8), chunk length (4), chunk type (4), width (4) and height
  // (4); a missing or shorter file fails here.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(&header[12]), 4) != "IHDR") return std::nullopt;
  return Size{static_cast<double>(bigEndian(&header[16])), static_cast<double>(bigEndian(&header[20]))};
}

}  // namespace

void Image::setResourceDirectory(std::filesystem::path directory) { resourceDirectory() = std::move(directory); }

std::shared_ptr<const Image> Image::named(std::string_view name) {
  if (name.empty()) return nullptr;
  const std::string base(name);
  if (auto image = fromPNG(resourceDirectory() / (base + ".png"))) return image;
  return fromPNG(resourceDirectory() / (base + ".template.png"), true);
}

std::shared_ptr<const Image> Image::fromPNG(const std::filesystem::path& file, bool isTemplate) {
  const std::optional<Size> size = pngSize(file);
  if (!size) return nullptr;
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<Image> image(new Image(*size, isTemplate));
  image->file_ = file;
  return image;
}

std::shared_ptr<const Image> Image::drawn(Size size, const std::function<void(GraphicsContext&)>& draw,
                                          bool isTemplate) {
  GraphicsContext context(size);
  draw(context);
  std::shared_ptr<Image> image(new Image(size, isTemplate));
  image->operations_ = context.operations();
  return image;
}

std::shared_ptr<const Image> tinted(const std::shared_ptr<const Image>& image, const Color& color) {
  if (!image || !image->isTemplate()) return image;
  const Rect all{{0, 0}, image->size()};
  return Image::drawn(image->size(), [&](GraphicsContext& context) {
    // The shape goes down first: source-atop paints only where something is already there, so the
    // reverse order would not colour it.
    context.drawImage(image, all);
    context.setFillColor(color);
    context.setCompositingOperation(CompositingOperation::sourceAtop);
    context.fillRect(all);
  });
}

}  // namespace vessora::quartz
