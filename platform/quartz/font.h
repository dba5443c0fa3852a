#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/quartz/geometry.h"

namespace vessora::quartz {

// A font face at a point size. "Spartan-<Style>" names one of the installed
// League Spartan faces (found through fontconfig by its style name, since
// the faces' weights are not the standard ones).
// The system font is League Spartan as well: it is the one family the setup
// installs on every machine, so measurements agree everywhere.
struct Font {
  enum class Weight { regular, medium, semibold, bold, light };

  std::string name;
  std::string family;
  // The face's weight on pango's scale, which picks it within the family.
  int weight = 400;
  double pointSize = 12;
  // Slanted; the family has no italic faces, so the upright one is leant.
  bool italic = false;

  // The face of that name, or nothing when it is not installed.
  static std::optional<Font> named(std::string_view name, double pointSize);
  static Font system(double pointSize, Weight weight = Weight::regular);
  // The named face, or the system font at that size when it is missing.
  static Font namedOrSystem(std::string_view name, double pointSize);

  Font withSize(double size) const {
    Font f = *this;
    f.pointSize = size;
    return f;
  }
  Font slanted() const {
    Font f = *this;
    f.italic = true;
    return f;
  }
  friend bool operator==(const Font&, const Font&) = default;
};

struct FontMetrics {
  double ascender = 0;
  double descender = 0;  // positive, below the baseline
  double capHeight = 0;
  double lineHeight = 0;
};

// Reads the font configuration and the font cache on a thread of its own:
// some tens of milliseconds the start spends on other work, where the first
// text measured or drawn would spend them on the main thread. Called once,
// early; the first font map waits for it to be done.
void prepareFonts();

// Size of one line of text set in `font` (advance width and line height).
Size measureText(std::string_view text, const Font& font);

struct WrappedTextSize {
  Size size;
  int lines = 0;
};
// The text broken into lines at words to fit `width`, as a wrapping text
// layer draws it: the size it takes and how many lines.
WrappedTextSize measureWrappedText(std::string_view text, const Font& font, double width);
// How many bytes of `text` its first `lines` lines hold when it breaks
// into lines at words to fit `width`: all of it when it takes no more.
size_t wrappedTextPrefix(std::string_view text, const Font& font, double width, int lines);
// `text` on one line no wider than `width`: all of it when it fits, else
// the longest beginning that fits with an ellipsis after it.
std::string truncatedText(std::string_view text, const Font& font, double width);
FontMetrics fontMetrics(const Font& font);

}  // namespace vessora::quartz
