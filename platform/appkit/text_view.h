#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/cell.h"
#include "platform/appkit/view.h"

namespace vessora::quartz {
class TextLayer;
}

namespace vessora::appkit {

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  // True when the link was handled.
  virtual bool textViewClickedOnLink(TextView&, const std::string& /*link*/, size_t /*at*/) { return false; }
  virtual void textViewDidChangeSelection(TextView&) {}
};

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Multi-line attributed text, wrapped at word boundaries to the view's
// width (inside a clip view: the clip's width, the height growing with the
// text so the scroll view scrolls it). Not editable; the user selects by
// dragging and follows links by clicking them. Flipped: line 0 is at the
// top. Main thread only.
class TextView : public View {
 public:
  struct Fragment {
    size_t run;
    size_t start;  // position of its first byte in the whole text
    std::string text;
    Rect frame;
  };

  explicit TextView(Rect frame = {}) : View(frame) {}
  bool isFlipped() const override { return true; }

  const AttributedString& attributedString() const { return text_; }
  void setAttributedString(AttributedString text);
  std::string string() const { return text_.string(); }
  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
  // Empty space at both ends of every line, as a text container keeps it.
  double lineFragmentPadding() const { return lineFragmentPadding_; }
  void setLineFragmentPadding(double padding);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  // The most lines laid out, as a text container limits them; 0 (the
  // default) for no limit. What does not fit is not shown; the text stays
  // whole.
  size_t maximumNumberOfLines() const { return maximumNumberOfLines_; }
  void setMaximumNumberOfLines(size_t lines);
  // Where each line sits across the width: left (the default) or centred;
  // other alignments lay out as left.
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);

  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange range);
  void selectAll() { setSelectedRange({0, text_.length()}); }
  std::string selectedText() const;

  // The laid-out pieces, line by line, and the height they take.
  const std::vector<Fragment>& fragments() const { return fragments_; }
  double contentHeight() const { return contentHeight_; }
  // The text position under `point` (view coordinates); the end of the
  // nearest line when the point is beside the text.
  size_t characterIndexAt(Point point) const;
  std::optional<std::string> linkAt(Point point) const;

  void layout() override;
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;

 private:
  void relayout();
  void showFragments();

  AttributedString text_;
  std::weak_ptr<TextViewDelegate> delegate_;
  bool selectable_ = true;
  TextAlignment alignment_ = TextAlignment::left;
  TextRange selection_;
  std::vector<Fragment> fragments_;
  double contentHeight_ = 0;
  double laidOutWidth_ = -1;
  double lineFragmentPadding_ = 0;
  size_t maximumNumberOfLines_ = 0;
  std::optional<size_t> dragAnchor_;
  bool dragged_ = false;
  std::vector<std::shared_ptr<quartz::TextLayer>> layers_;
};

}  // namespace vessora::appkit
