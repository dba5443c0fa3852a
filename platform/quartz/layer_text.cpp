#include "platform/quartz/layer_renderer.h"

#include <pango/pangocairo.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/quartz/recent_values.h"
#include "platform/quartz/render_paths.h"
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {
namespace {

// Where texts laid out lately put ink, by what they were laid out from:
// laying a text out costs more than drawing it, and a frame drawn in part
// asks it of every text it might leave out.
struct TextKey {
  std::string string;
  Font font;
  double wrapWidth = -1;
  TextAlignment alignment = TextAlignment::natural;
  std::array<double, 4> matrix{};

  bool operator==(const TextKey&) const = default;
};

// A screen's texts, a list's rows among them.
using TextBoxes = RecentValues<TextKey, Rect, 128>;

TextBoxes& textBoxes() {
  static thread_local TextBoxes cache;
  return cache;
}

// Texts laid out lately for drawing, by what they were laid out from:
// shaping a text costs more than drawing its glyphs, and a text that fades
// in is drawn at every frame.
using TextLayouts = RecentValues<TextKey, std::shared_ptr<PangoLayout>, 64>;

TextLayouts& textLayouts() {
  static thread_local TextLayouts cache;
  return cache;
}

}  // namespace

// Moves the user space to where the text's first line starts, y growing
// downwards: text runs from the top edge down, whichever way y grows here.
void LayerRenderer::enterTextSpace(const TextLayer& text) {
  const Rect b = text.bounds();
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xx * m.yy - m.xy * m.yx < 0) {
    cairo_translate(cr_, b.minX(), b.maxY());
    cairo_scale(cr_, 1, -1);
  } else {
    cairo_translate(cr_, b.minX(), b.minY());
  }
}

// The text laid out as drawn, in the text space.
PangoLayout* LayerRenderer::layOut(const TextLayer& text) {
  const Rect b = text.bounds();
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  // Glyphs where the measuring put them: positions rounded to whole
  // pixels make a drawn run wider than measured, and the run after it
  // overlaps it.
  pango_context_set_round_glyph_positions(pango_layout_get_context(layout), FALSE);
  // Nor metrics hinted to whole pixels, as an image surface asks by
  // default: lines would stand further apart than measured, and a
  // wrapped text would run past the height it was given.
  static cairo_font_options_t* const unhinted = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), unhinted);
  pango_layout_context_changed(layout);
  const Font font = text.effectiveFont();
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(font.weight));
  pango_font_description_set_absolute_size(d, font.pointSize * PANGO_SCALE);
  if (font.italic) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.string().c_str(), -1);
  // To the nearest unit: a width that layout arithmetic left a hair short
  // of the measured text would otherwise wrap its last word.
  if (text.isWrapped()) {
    pango_layout_set_width(layout, static_cast<int>(std::lround(b.width() * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  switch (text.alignmentMode()) {
    case TextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::justified: pango_layout_set_justify(layout, TRUE); break;
    case TextAlignment::natural:
    case TextAlignment::left: break;
  }
  return layout;
}

// An unwrapped line has no width of its own to be aligned in: it moves
// across the layer's by hand.
double LayerRenderer::alignmentShift(const TextLayer& text, PangoLayout* layout) {
  if (text.isWrapped()) return 0;
  const auto mode = text.alignmentMode();
  if (mode != TextAlignment::center && mode != TextAlignment::right) return 0;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double spare = text.bounds().width() - static_cast<double>(logical.width) / PANGO_SCALE;
  return mode == TextAlignment::center ? spare / 2 : spare;
}

void LayerRenderer::drawText(const TextLayer& text) {
  if (text.string().empty() || !text.foregroundColor()) return;
  cairo_save(cr_);
  enterTextSpace(text);
  PangoLayout* layout = laidOutForDrawing(text);
  cairo_translate(cr_, alignmentShift(text, layout), 0);
  setColor(cr_, *text.foregroundColor());
  pango_cairo_show_layout(cr_, layout);
  if (text.isUnderlined()) underline(layout, text.effectiveFont().pointSize);
  cairo_restore(cr_);
}

// The text laid out as drawn, laid out again only when what it depends on
// changed; the cache keeps it.
PangoLayout* LayerRenderer::laidOutForDrawing(const TextLayer& text) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  TextKey key{text.string(), text.effectiveFont(), text.isWrapped() ? text.bounds().width() : -1.0,
              text.alignmentMode(), {m.xx, m.yx, m.xy, m.yy}};
  // Asked to match the context to this drawing's, pango would count the
  // context changed and lay the text out again at every drawing; the key
  // holds the matrix, and every surface drawn on is an image's, whose
  // font options are the same.
  if (const auto* kept = textLayouts().find(key)) return kept->get();
  return textLayouts().insert(std::move(key), std::shared_ptr<PangoLayout>(layOut(text), g_object_unref)).get();
}

// Where the text can put ink on the device: its glyphs' ink and its
// lines' boxes as laid out, grown by what an underline and the filtering
// of glyphs reach.
DeviceBox LayerRenderer::textExtent(const TextLayer& text) {
  cairo_save(cr_);
  enterTextSpace(text);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  const bool widthMatters = text.isWrapped() || text.alignmentMode() == TextAlignment::center ||
                            text.alignmentMode() == TextAlignment::right;
  TextKey key{text.string(), text.effectiveFont(), widthMatters ? text.bounds().width() : -1.0,
              text.alignmentMode(), {m.xx, m.yx, m.xy, m.yy}};
  const Rect* cached = textBoxes().find(key);
  std::optional<Rect> box = cached ? std::optional(*cached) : std::nullopt;
  if (!box) {
    PangoLayout* layout = layOut(text);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const int shift = static_cast<int>(std::lround(alignmentShift(text, layout) * PANGO_SCALE));
    ink.x += shift;
    logical.x += shift;
    g_object_unref(layout);
    auto rect = [](const PangoRectangle& p) {
      return Rect{static_cast<double>(p.x) / PANGO_SCALE, static_cast<double>(p.y) / PANGO_SCALE,
                  static_cast<double>(p.width) / PANGO_SCALE, static_cast<double>(p.height) / PANGO_SCALE};
    };
    const Rect a = rect(ink), l = rect(logical);
    const double x0 = std::min(a.minX(), l.minX()), y0 = std::min(a.minY(), l.minY());
    const double x1 = std::max(a.maxX(), l.maxX()), y1 = std::max(a.maxY(), l.maxY());
    const double reach = text.effectiveFont().pointSize * 0.25;
    box = textBoxes().insert(std::move(key), Rect{x0, y0, x1 - x0, y1 - y0}.insetBy(-reach, -reach));
  }
  const DeviceBox extent = deviceBoxOf(*box).grownBy(2);
  cairo_restore(cr_);
  return extent;
}

// The family puts its underline on the baseline, where it runs into the
// letters; a link's line sits a little below them instead.
void LayerRenderer::underline(PangoLayout* layout, double pointSize) {
  const double gap = std::max(1.0, pointSize * 0.08);
  const double thickness = std::max(0.75, pointSize * 0.06);
  PangoLayoutIter* line = pango_layout_get_iter(layout);
  do {
    PangoRectangle extents;
    pango_layout_iter_get_line_extents(line, nullptr, &extents);
    if (extents.width <= 0) continue;
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(line)) / PANGO_SCALE;
    cairo_rectangle(cr_, static_cast<double>(extents.x) / PANGO_SCALE, baseline + gap,
                    static_cast<double>(extents.width) / PANGO_SCALE, thickness);
  } while (pango_layout_iter_next_line(line));
  pango_layout_iter_free(line);
  cairo_fill(cr_);
}

}  // namespace vessora::quartz
