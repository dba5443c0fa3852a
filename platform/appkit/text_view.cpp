/*
 * Turns attributed text into positioned fragments, draws each as a layer, and maps points back to
 * text positions. Changes to the text, alignment, padding or line limit call relayout at once,
 * while layout calls it only when the width has changed; relayout fills fragments_ and ends in
 * showFragments. The mouse handlers find positions through characterIndexAt, which reads those
 * same fragments, so hits agree with what was last laid out. Positions are byte offsets into the
 * whole text, line breaks included.
 */
#include "platform/appkit/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/event.h"
#include "platform/appkit/scroll_view.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/text_layer.h"

namespace vessora::appkit {

namespace {

// UTF-8 bytes after the first of a character look like 10xxxxxx: in C3 A9 the second byte masks to
// 80, the first to C0.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool isLineBreak(const std::string& token) { return token == "\n" || token == "\r\n"; }

// Words with the spaces after them, and line breaks (LF or CR LF) on their
// own.
std::vector<std::string> tokens(const std::string& text) {
  // Joined together, the tokens give back the text byte for byte, which relayout needs to count
  // positions. "a  b\r\nc" becomes "a  ", "b", "\r\n", "c"; leading spaces form a token of their
  // own.
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      const bool crlf = !current.empty() && current.back() == '\r';
      if (crlf) current.pop_back();
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      out.emplace_back(crlf ? "\r\n" : "\n");
      continue;
    }
    if (c != ' ' && !current.empty() && current.back() == ' ') {
      out.push_back(std::move(current));
      current.clear();
    }
    current += c;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

void TextView::setAttributedString(AttributedString text) {
  VESSORA_ASSERT_MAIN_QUEUE();
  text_ = std::move(text);
  // The old range might lie past the end of the new text. It is reset directly, so the delegate
  // gets no selection message.
  selection_ = {};
  relayout();
}

void TextView::setAlignment(TextAlignment alignment) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (alignment == alignment_) return;
  alignment_ = alignment;
  relayout();
}

void TextView::setSelectedRange(TextRange range) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const size_t length = text_.length();
  // Location is clamped first so that the unsigned subtraction below can't wrap: in 18 bytes, {30,
  // 5} becomes {18, 0}.
  range.location = std::min(range.location, length);
  range.length = std::min(range.length, length - range.location);
  if (range == selection_) return;
  selection_ = range;
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

std::string TextView::selectedText() const { return string().substr(selection_.location, selection_.length); }

void TextView::layout() {
  VESSORA_ASSERT_MAIN_QUEUE();
  View::layout();
  const auto clip = std::dynamic_pointer_cast<ClipView>(superview());
  const double width = clip ? clip->bounds().size.width : bounds().size.width;
  // laidOutWidth_ starts at -1, so the first pass always lays out. relayout stores the width
  // before it resizes the view, so a further pass at that width stops here.
  if (width != laidOutWidth_) relayout();
}

void TextView::setLineFragmentPadding(double padding) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (padding == lineFragmentPadding_) return;
  lineFragmentPadding_ = padding;
  relayout();
}

void TextView::setMaximumNumberOfLines(size_t lines) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (lines == maximumNumberOfLines_) return;
  maximumNumberOfLines_ = lines;
  relayout();
}

void TextView::relayout() {
  const auto clip = std::dynamic_pointer_cast<ClipView>(superview());
  const double width = clip ? clip->bounds().size.width : bounds().size.width;
  laidOutWidth_ = width;
  fragments_.clear();
  const double left = lineFragmentPadding_;
  const double right = width - lineFragmentPadding_;
  double x = left, y = 0, lineHeight = 0;
  size_t lineStart = 0;  // first fragment of the current line
  size_t position = 0;
  size_t lines = 0;
  std::optional<double> limitY;  // the bottom of the last line allowed
  // A line's height is known only once its tallest font has been seen, so its fragments get their
  // height here. A blank line has no fragments but still moves y down.
  auto endLine = [&] {
    const double shift = alignment_ == TextAlignment::center && fragments_.size() > lineStart
                             ? std::max(0.0, (width - fragments_.back().frame.maxX()) / 2)
                             : 0.0;
    for (size_t i = lineStart; i < fragments_.size(); ++i) {
      fragments_[i].frame.size.height = lineHeight;
      fragments_[i].frame.origin.x += shift;
    }
    y += lineHeight;
    x = left;
    lineHeight = 0;
    lineStart = fragments_.size();
    if (++lines == maximumNumberOfLines_) limitY = y;
  };
  // A word may span runs ("**bold**ly", a link and its full stop): its
  // pieces move to the next line together, so the runs of a paragraph make
  // one flow instead of breaking wherever a run ends.
  struct Piece {
    size_t run;
    size_t start;
    std::string text;
  };
  std::vector<Piece> word;
  auto placeWord = [&] {
    if (word.empty()) return;
    // A run's text never starts left of its indent.
    auto indented = [&](size_t run, double at) { return std::max(at, left + text_.runs[run].headIndent); };
    // Counts the jump to the indent as well as the words: with x at 10 and the indent at 18, 8 is
    // used up before the first letter.
    double fit = indented(word.front().run, x) - x;
    for (size_t i = 0; i < word.size(); ++i) {
      std::string piece = word[i].text;
      // Spaces at the end of a line may hang past its edge.
      if (i + 1 == word.size()) piece.erase(piece.find_last_not_of(' ') + 1);
      fit += quartz::measureText(piece, text_.runs[word[i].run].font).width;
    }
    // Only a line that already holds something is ended, so a word wider than the view overflows
    // its own line instead of leaving a blank one above.
    if (fragments_.size() > lineStart && x + fit > right) endLine();
    for (auto& piece : word) {
      const auto& run = text_.runs[piece.run];
      x = indented(piece.run, x);
      lineHeight = std::max(lineHeight, quartz::fontMetrics(run.font).lineHeight);
      // Words of one run on one line make one fragment.
      if (fragments_.size() > lineStart && fragments_.back().run == piece.run) {
        auto& last = fragments_.back();
        last.text += piece.text;
        last.frame.size.width = quartz::measureText(last.text, run.font).width;
      } else {
        const double w = quartz::measureText(piece.text, run.font).width;
        fragments_.push_back({piece.run, piece.start, std::move(piece.text), {x, y, w, 0}});
      }
      x = fragments_.back().frame.maxX();
    }
    word.clear();
  };
  for (size_t r = 0; r < text_.runs.size(); ++r) {
    const auto& run = text_.runs[r];
    for (auto& token : tokens(run.text)) {
      if (isLineBreak(token)) {
        placeWord();
        // A blank line holds no word, so the font of the break itself gives it a height.
        lineHeight = std::max(lineHeight, quartz::fontMetrics(run.font).lineHeight);
        endLine();
        position += token.size();
        continue;
      }
      const size_t start = position;
      position += token.size();
      // Must be read before the token is moved from. A token without a final space leaves the word
      // open for the next run to continue.
      const bool ends = token.back() == ' ';
      word.push_back({r, start, std::move(token)});
      if (ends) placeWord();
    }
  }
  placeWord();
  // Closes a last line that has no break after it. After a final "\n" lineHeight is 0, so no extra
  // line is counted.
  if (lineHeight > 0) endLine();
  if (limitY) {
    std::erase_if(fragments_, [&](const Fragment& f) { return f.frame.minY() >= *limitY; });
    y = std::min(y, *limitY);
  }
  contentHeight_ = y;
  if (clip) setFrameSize({width, std::max(contentHeight_, clip->bounds().size.height)});
  showFragments();
}

void TextView::showFragments() {
  for (const auto& l : layers_) l->removeFromSuperlayer();
  layers_.clear();
  for (const auto& f : fragments_) {
    const auto& run = text_.runs[f.run];
    auto l = std::make_shared<quartz::TextLayer>();
    l->setFrame(f.frame);
    l->setString(f.text);
    l->setFont(run.font);
    l->setFontSize(run.font.pointSize);
    l->setForegroundColor(run.color);
    // The line breaks are already decided; a layer that wrapped again could push a word out of its
    // one-line frame.
    l->setWrapped(false);
    l->setUnderlined(run.underline);
    layer()->addSublayer(l);
    layers_.push_back(std::move(l));
  }
}

size_t TextView::characterIndexAt(Point point) const {
  if (fragments_.empty() || point.y < fragments_.front().frame.minY()) return 0;
  const Fragment* lineEnd = nullptr;
  for (const auto& f : fragments_) {
    if (point.y < f.frame.minY() || point.y >= f.frame.maxY()) continue;
    lineEnd = &f;
    if (point.x >= f.frame.maxX()) continue;
    const auto& font = text_.runs[f.run].font;
    size_t best = 0;
    // Tries each character's far edge and stops once the point is left of the middle: for a
    // character from 0 to 10, x = 4 falls before it and x = 6 after. Continuation bytes are
    // skipped so that the result can't split a character.
    for (size_t i = 1; i <= f.text.size(); ++i) {
      if (i < f.text.size() && continuationByte(f.text[i])) continue;
      const double edge = f.frame.minX() + quartz::measureText(f.text.substr(0, i), font).width;
      const double before = f.frame.minX() + quartz::measureText(f.text.substr(0, best), font).width;
      if (point.x < (before + edge) / 2) break;
      best = i;
    }
    return f.start + best;
  }
  if (!lineEnd) return text_.length();
  return lineEnd->start + lineEnd->text.size();
}

std::optional<std::string> TextView::linkAt(Point point) const {
  for (const auto& f : fragments_) {
    if (pointInRect(point, f.frame)) return text_.runs[f.run].link;
  }
  return std::nullopt;
}

void TextView::mouseDown(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!selectable_) return View::mouseDown(event);
  const Point p = convertPointFromView(event.locationInWindow, nullptr);
  dragAnchor_ = characterIndexAt(p);
  dragged_ = false;
  setSelectedRange({*dragAnchor_, 0});
}

void TextView::mouseDragged(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!dragAnchor_) return;
  const size_t at = characterIndexAt(convertPointFromView(event.locationInWindow, nullptr));
  dragged_ = true;
  // The anchor may be either end: dragging from 12 back to 4 selects {4, 8}.
  setSelectedRange({std::min(at, *dragAnchor_), std::max(at, *dragAnchor_) - std::min(at, *dragAnchor_)});
}

void TextView::mouseUp(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!dragAnchor_) return;
  dragAnchor_.reset();
  // A drag that ends on a link only selects; the link is followed when no drag came between press
  // and release.
  if (dragged_) return;
  const Point p = convertPointFromView(event.locationInWindow, nullptr);
  auto link = linkAt(p);
  if (auto d = delegate(); link && d) d->textViewClickedOnLink(*this, *link, characterIndexAt(p));
}

}  // namespace vessora::appkit
