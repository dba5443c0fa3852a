/*
 * Gives keyed access to font size and text colour and leaves every other key to Layer. Writes run
 * through the public setters, so they act like direct calls.
 */
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {

Value TextLayer::value(std::string_view key) const {
  if (key == "fontSize") return fontSize_;
  if (key == "foregroundColor") return toValue(foregroundColor_);
  return Layer::value(key);
}

bool TextLayer::setValue(std::string_view key, const Value& v) {
  if (key == "fontSize") return setThrough(v, &TextLayer::setFontSize);
  if (key == "foregroundColor") return setThrough(v, &TextLayer::setForegroundColor);
  return Layer::setValue(key, v);
}

}  // namespace vessora::quartz
