#pragma once

#include "platform/quartz/font.h"
#include "platform/quartz/layer.h"

namespace vessora::quartz {

enum class TextAlignment { natural, left, right, center, justified };

// A layer that draws one string in its bounds, from the top edge. The face
// comes from `font`, the size from `fontSize`.
class TextLayer : public Layer {
 public:
  TextLayer() = default;
  static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

  const std::string& string() const { return string_; }
  void setString(std::string s) { assign(string_, std::move(s)); }
  const Font& font() const { return font_; }
  void setFont(Font f) { assign(font_, std::move(f)); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { change("fontSize", fontSize_, size); }
  std::optional<Color> foregroundColor() const { return foregroundColor_; }
  void setForegroundColor(std::optional<Color> c) { change("foregroundColor", foregroundColor_, c); }
  TextAlignment alignmentMode() const { return alignment_; }
  void setAlignmentMode(TextAlignment a) { assign(alignment_, a); }
  // Whether the string breaks into lines at the layer's width. A piece of a
  // line laid out elsewhere does not: measured and drawn widths may differ
  // by a rounding, and a wrapped last word would land on the next line.
  bool isWrapped() const { return wrapped_; }
  void setWrapped(bool wrapped) { assign(wrapped_, wrapped); }
  // A line under the string, in its colour, as links show.
  bool isUnderlined() const { return underlined_; }
  void setUnderlined(bool underlined) { assign(underlined_, underlined); }

  // The face at `fontSize`, as drawn and measured.
  Font effectiveFont() const { return font_.withSize(fontSize_); }
  // The size the string needs on one line.
  Size preferredFrameSize() const { return measureText(string_, effectiveFont()); }

  Value value(std::string_view key) const override;
  bool setValue(std::string_view key, const Value& value) override;

 protected:
  TextLayer(const TextLayer&) = default;
  std::shared_ptr<Layer> copyProperties() const override { return std::shared_ptr<TextLayer>(new TextLayer(*this)); }

 private:
  std::string string_;
  Font font_ = Font::system(36);
  double fontSize_ = 36;
  std::optional<Color> foregroundColor_ = Color::white();
  TextAlignment alignment_ = TextAlignment::natural;
  bool wrapped_ = true;
  bool underlined_ = false;
};

}  // namespace vessora::quartz
