#include "ui/controls/text_fields/dynamic_text_field.h"

#include "platform/quartz/font.h"

namespace vessora {

void DynamicTextField::setUp() {
  TextField::setUp();
  setLineBreakMode(appkit::LineBreakMode::wordWrapping);
}

void DynamicTextField::layout() {
  TextField::layout();
  while (sizeNotOkay_) {
    if (expansionFrameWithFrame(frame()) == appkit::Rect{}) {
      sizeNotOkay_ = false;
      break;
    }
    const double size = font().pointSize;
    // No face of that name, or no size left to take away: nothing smaller
    // can be made, so this layout gives up rather than trying forever.
    auto smaller = size - 1 > 0 ? quartz::Font::named(fontName, size - 1) : std::nullopt;
    if (!smaller) break;
    setFont(*smaller);
    // The step is judged by the size before it, so the last font set is
    // two points under the minimum.
    if (size < minimumFontSize) break;
  }
}

}  // namespace vessora
