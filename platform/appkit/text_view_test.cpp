/*
 * Checks TextView's layout, scrolling, selection and links through its public results. Most tests
 * set the text, force a layout and compare fragments, and some also compare the layers drawn from
 * them. Expected sizes come from the same measuring functions the view uses, so no test depends on
 * the exact metrics of a font. Mouse behaviour is driven by events sent through a window, with a
 * recording delegate to catch the outcome.
 */
#include "platform/appkit/text_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/test_support.h"
#include "platform/quartz/text_layer.h"

namespace vessora::appkit {
namespace {

using quartz::Font;

// The braces nest as string, run and list of runs. The run's font is left at its default, which
// the tests expect to measure like the Font::system(13) used in widthOf.
AttributedString plain(std::string text) { return {{{std::move(text)}}}; }

// Records link clicks in order and counts selection changes, so tests can check both what was
// reported and how often.
struct Links : TextViewDelegate {
  bool textViewClickedOnLink(TextView&, const std::string& link, size_t) override {
    clicked.push_back(link);
    return true;
  }
  void textViewDidChangeSelection(TextView&) override { ++changes; }
  std::vector<std::string> clicked;
  int changes = 0;
};

class TextViewTest : public test::AppKitTest {
 protected:
  static double widthOf(const std::string& text) { return quartz::measureText(text, Font::system(13)).width; }
  static double lineHeight() { return quartz::fontMetrics(Font::system(13)).lineHeight; }
};

TEST_F(TextViewTest, WrapsAtWordsAndBreaksAtNewlines) {
  // The 2 spare points absorb rounding but are too few for "gamma", which must wrap. The space
  // after "beta" stays in the first fragment, so "gamma" starts at byte 11, the break is byte 16
  // and "delta" starts at 17.
  const double width = widthOf("alpha beta ") + 2;
  auto view = make<TextView>(Rect{0, 0, width, 200});
  view->setAttributedString(plain("alpha beta gamma\ndelta"));
  view->layoutSubtreeIfNeeded();
  const auto& f = view->fragments();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].text, "alpha beta ");
  EXPECT_EQ(f[1].text, "gamma");
  EXPECT_EQ(f[1].start, 11u);
  EXPECT_EQ(f[1].frame.origin, (Point{0, lineHeight()}));
  EXPECT_EQ(f[2].text, "delta");
  EXPECT_EQ(f[2].start, 17u) << "after the line break";
  EXPECT_EQ(view->contentHeight(), 3 * lineHeight());
  EXPECT_EQ(view->layer()->sublayers().size(), 3u);
}

TEST_F(TextViewTest, CentredLinesShareTheirSpareWidthOnBothSides) {
  // The spare 40 has to stay narrower than "gamma"; otherwise that word would join the first line
  // and only two fragments would remain.
  const double width = widthOf("alpha beta ") + 40;
  auto view = make<TextView>(Rect{0, 0, width, 200});
  view->setAttributedString(plain("alpha beta gamma\nd"));
  view->setAlignment(TextAlignment::center);
  view->layoutSubtreeIfNeeded();
  const auto& f = view->fragments();
  ASSERT_EQ(f.size(), 3u);
  for (const auto& fragment : f) {
    SCOPED_TRACE(fragment.text);
    // The fragment's width includes its trailing space, so the first line is centred with that
    // space counted.
    EXPECT_NEAR(fragment.frame.minX(), (width - fragment.frame.size.width) / 2, 0.01);
  }
  view->setAlignment(TextAlignment::left);
  // No layout pass runs in between: setAlignment must have laid the text out again by itself.
  EXPECT_EQ(view->fragments()[1].frame.minX(), 0);
}

// A paragraph in several faces is one flow: each piece starts where the one
// before it ends, a word made of two runs moves to the next line whole, and
// the drawn pieces never wrap on their own.
TEST_F(TextViewTest, MixedRunsFlowAsOneParagraphInsideThePadding) {
  const Font regular = Font::system(13);
  const Font bold = Font::system(13, Font::Weight::bold);
  AttributedString text;
  text.runs = {{"Our ", regular}, {"new servers", bold}, {" in Lisbon are ", regular}, {"bold", bold},
               {"ly fast.", regular}};
  const double padding = 5;
  // Room for the first line up to "bold", not for "boldly".
  const double firstLine = quartz::measureText("Our ", regular).width +
                           quartz::measureText("new servers", bold).width +
                           quartz::measureText(" in Lisbon are ", regular).width;
  // "bold" alone would fit on the first line, so a layout that broke where runs end would leave it
  // there. Only measuring "bold" and "ly" as one word sends both down.
  const double width = 2 * padding + firstLine + quartz::measureText("bold", bold).width + 1;
  auto view = make<TextView>(Rect{0, 0, width, 200});
  view->setLineFragmentPadding(padding);
  view->setAttributedString(text);
  view->layoutSubtreeIfNeeded();

  const auto& f = view->fragments();
  // One fragment per run: words of a run that share a line are merged, so "ly " and "fast." come
  // back as a single piece.
  ASSERT_EQ(f.size(), 5u);
  std::vector<std::pair<std::string, size_t>> pieces;
  for (const auto& fragment : f) pieces.emplace_back(fragment.text, fragment.run);
  EXPECT_EQ(pieces, (std::vector<std::pair<std::string, size_t>>{
                        {"Our ", 0}, {"new servers", 1}, {" in Lisbon are ", 2}, {"bold", 3}, {"ly fast.", 4}}));
  EXPECT_EQ(f[3].frame.origin, (Point{padding, f[0].frame.height()})) << "the word of two runs starts the next line";
  for (size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(f[i].text);
    const bool firstOnLine = i == 0 || f[i].frame.minY() != f[i - 1].frame.minY();
    EXPECT_DOUBLE_EQ(f[i].frame.minX(), firstOnLine ? padding : f[i - 1].frame.maxX());
    EXPECT_LE(f[i].frame.maxX(), width - padding + 1e-9);
  }
  // The 4 is the length of "bold": a fragment's start counts bytes across all runs before it.
  EXPECT_EQ(f[4].start, text.runs[0].text.size() + text.runs[1].text.size() + text.runs[2].text.size() + 4);

  const auto& layers = view->layer()->sublayers();
  ASSERT_EQ(layers.size(), f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    auto piece = std::dynamic_pointer_cast<quartz::TextLayer>(layers[i]);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->frame(), f[i].frame);
    EXPECT_FALSE(piece->isWrapped()) << "a laid-out piece drawn wrapped lands on the next line";
  }
}

TEST_F(TextViewTest, ACarriageReturnBeforeALineFeedIsPartOfTheBreak) {
  auto view = make<TextView>(Rect{0, 0, 400, 200});
  // "alpha" takes bytes 0 to 4 and the first break bytes 5 and 6, so "beta" starts at 7. The
  // closing break ends the second line without opening a third, hence a height of two lines.
  view->setAttributedString(plain("alpha\r\nbeta\r\n"));
  view->layoutSubtreeIfNeeded();
  const auto& f = view->fragments();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, "alpha");
  EXPECT_EQ(f[1].text, "beta");
  EXPECT_EQ(f[1].start, 7u);
  EXPECT_EQ(f[1].frame.origin, (Point{0, lineHeight()}));
  EXPECT_EQ(view->contentHeight(), 2 * lineHeight());
}

TEST_F(TextViewTest, RunsKeepTheirLookAndGrowTheDocumentInAScrollView) {
  auto window = shownWindow({0, 0, 200, 60}, style::borderless);
  auto scroll = make<ScrollView>(Rect{0, 0, 200, 60});
  auto view = make<TextView>();
  scroll->setDocumentView(view);
  window->contentView()->addSubview(scroll);
  AttributedString text;
  // Each run brings its own line break, so fragment i belongs to run i. Ten lines are meant to be
  // taller than the 60 of the scroll view; with less text the view would take the clip's height,
  // not contentHeight.
  for (int i = 0; i < 10; ++i) text.runs.push_back({"line " + std::to_string(i) + "\n", Font::system(13, i % 2 ? Font::Weight::bold : Font::Weight::regular)});
  view->setAttributedString(text);
  window->updateIfNeeded();
  EXPECT_EQ(view->frame().size.width, 200);
  EXPECT_EQ(view->frame().size.height, view->contentHeight());
  EXPECT_GT(view->contentHeight(), 60);
  // The clip shows 60 points, so this offset brings the end of the text to its bottom edge.
  scroll->scrollTo({0, view->contentHeight() - 60});
  EXPECT_EQ(scroll->contentView()->bounds().origin.y, view->contentHeight() - 60) << "the text scrolls";
  EXPECT_EQ(view->fragments()[1].text, "line 1");
  EXPECT_EQ(view->fragments()[1].run, 1u);
}

TEST_F(TextViewTest, AnIndentedRunStartsEveryLineAtItsIndentAndUnderlinesReachTheLayers) {
  AttributedString text;
  text.runs.push_back({"\u2022 "});
  text.runs.push_back({"alpha beta gamma"});
  text.runs.back().headIndent = 18;
  // Starts with the break, which therefore ends the line "gamma" is on, and "link" opens a line of
  // its own with no indent.
  text.runs.push_back({"\nlink", Font::system(13)});
  text.runs.back().underline = true;
  // Leaves room for the indent and the first two words but not for "gamma", so the indent is also
  // tested on a wrapped line.
  auto view = make<TextView>(Rect{0, 0, 18 + widthOf("alpha beta ") + 2, 200});
  view->setAttributedString(text);
  view->layoutSubtreeIfNeeded();
  const auto& f = view->fragments();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].frame.minX(), 0) << "the bullet";
  EXPECT_EQ(f[1].text, "alpha beta ");
  EXPECT_EQ(f[1].frame.origin, (Point{18, 0})) << "past the bullet, at the indent";
  EXPECT_EQ(f[2].text, "gamma");
  EXPECT_EQ(f[2].frame.origin, (Point{18, lineHeight()})) << "the wrapped line keeps the indent";
  EXPECT_EQ(f[3].frame.minX(), 0) << "a run without an indent starts at the edge";
  const auto& layers = view->layer()->sublayers();
  ASSERT_EQ(layers.size(), 4u);
  for (size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(std::static_pointer_cast<quartz::TextLayer>(layers[i])->isUnderlined(), i == 3) << f[i].text;
  }
}

TEST_F(TextViewTest, DraggingSelectsAndAClickFollowsALink) {
  auto window = shownWindow({0, 0, 300, 100}, style::borderless);
  auto view = make<TextView>(Rect{0, 0, 300, 100});
  window->contentView()->addSubview(view);
  auto links = std::make_shared<Links>();
  view->setDelegate(links);
  view->setAttributedString({{{"Read the "}, {"terms", Font::system(13), quartz::Color::systemRed(), "https://example.test/terms", true}, {" now"}}});
  view->layoutSubtreeIfNeeded();
  // The view is flipped; the window's y grows upwards.
  const double y = 100 - lineHeight() / 2;
  const double termsX = widthOf("Read the ") + widthOf("terms") / 2;

  click(window, {termsX, y});
  EXPECT_EQ(links->clicked, std::vector<std::string>{"https://example.test/terms"});

  // Two drags, both released over the link. The first selects just "Read", as the release itself
  // does not extend the selection; the second starts at x = 1, nearest to position 0, and reaches
  // 12 bytes.
  send(window, EventType::leftMouseDown, {0, y});
  send(window, EventType::leftMouseDragged, {widthOf("Read"), y});
  send(window, EventType::leftMouseUp, {widthOf("Read the ter"), y});
  send(window, EventType::leftMouseDown, {1, y});
  send(window, EventType::leftMouseDragged, {widthOf("Read the ter") + 1, y});
  send(window, EventType::leftMouseUp, {widthOf("Read the ter") + 1, y});
  EXPECT_EQ(view->selectedText(), "Read the ter");
  EXPECT_EQ(links->clicked.size(), 1u) << "a drag is not a click on the link";

  view->selectAll();
  EXPECT_EQ(view->selectedText(), "Read the terms now");
  // The text is 9 + 5 + 4 = 18 bytes, so from 15 only 3 of the 100 asked for remain.
  view->setSelectedRange({15, 100});
  EXPECT_EQ(view->selectedRange(), (TextRange{15, 3})) << "kept inside the text";
  EXPECT_GT(links->changes, 0);
  EXPECT_EQ(view->characterIndexAt({299, 1}), 18u) << "beside the line: its end";
}

}  // namespace
}  // namespace vessora::appkit
