#include "platform/quartz/font.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vessora::quartz {
namespace {

constexpr std::string_view kSpartanPrefix = "Spartan-";
constexpr const char* kSpartanFamily = "League Spartan";

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct DescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionFree>;

// The thread prepareFonts started, joined once before the first font map is
// made. Never destroyed: a process that ends while it runs lets it be.
struct Preparation {
  std::thread reading;
  std::once_flag joined;
};
Preparation& preparation() {
  static auto* kept = new Preparation;
  return *kept;
}

// Two threads that both find the configuration unread would each read it
// whole: the first font map waits for the reading already under way.
void awaitPreparedFonts() {
  Preparation& p = preparation();
  std::call_once(p.joined, [&p] {
    if (p.reading.joinable()) p.reading.join();
  });
}

// Text is measured with the font map the thread draws with: each map opens
// every face it uses again, its files mapped and its tables read once more
// (a separate map for measuring held each of the five faces in memory
// twice). Pango's font maps are not for sharing between threads, so each
// thread has its own, as drawing does. Sizes are absolute, so the map's
// resolution plays no part; glyph positions and metrics are left unrounded,
// as the renderer lays them out.
PangoContext* context() {
  static thread_local std::unique_ptr<PangoContext, GObjectUnref> own = [] {
    awaitPreparedFonts();
    PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_context_set_round_glyph_positions(ctx, FALSE);
    static cairo_font_options_t* const unhinted = [] {
      cairo_font_options_t* o = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
      return o;
    }();
    pango_cairo_context_set_font_options(ctx, unhinted);
    return std::unique_ptr<PangoContext, GObjectUnref>(ctx);
  }();
  return own.get();
}

}  // namespace

void prepareFonts() {
  Preparation& p = preparation();
  if (p.reading.joinable()) return;
  p.reading = std::thread([] { FcInit(); });
}

namespace {

Description describe(const Font& font) {
  Description d(pango_font_description_new());
  pango_font_description_set_family(d.get(), font.family.c_str());
  pango_font_description_set_weight(d.get(), static_cast<PangoWeight>(font.weight));
  pango_font_description_set_absolute_size(d.get(), font.pointSize * PANGO_SCALE);
  if (font.italic) pango_font_description_set_style(d.get(), PANGO_STYLE_ITALIC);
  return d;
}

// The folders and caches the system's font configuration lists fonts from,
// without its tens of rule files, whose reading is most of its cost.
constexpr const char* kFontFolders = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
</fontconfig>)";

using Faces = std::map<std::string, int, std::less<>>;

// The family's upright faces in `config`, as pango describes a face: by its
// first family and style names, its weight on pango's scale.
Faces facesListed(FcConfig* config) {
  Faces found;
  FcPattern* family = FcPatternCreate();
  FcPatternAddString(family, FC_FAMILY, reinterpret_cast<const FcChar8*>(kSpartanFamily));
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* listed = FcFontList(config, family, wanted);
  for (int i = 0; listed && i < listed->nfont; ++i) {
    const FcPattern* face = listed->fonts[i];
    FcChar8 *name = nullptr, *style = nullptr;
    double weight = 0;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(face, FC_FAMILY, 0, &name) != FcResultMatch ||
        std::string_view(reinterpret_cast<const char*>(name)) != kSpartanFamily ||
        FcPatternGetString(face, FC_STYLE, 0, &style) != FcResultMatch ||
        FcPatternGetDouble(face, FC_WEIGHT, 0, &weight) != FcResultMatch) {
      continue;
    }
    if (FcPatternGetInteger(face, FC_SLANT, 0, &slant) == FcResultMatch && slant != FC_SLANT_ROMAN) continue;
    found[reinterpret_cast<const char*>(style)] = static_cast<int>(FcWeightToOpenTypeDouble(weight));
  }
  if (listed) FcFontSetDestroy(listed);
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(family);
  return found;
}

// Weight of each upright face of the family, by style name; read once. The
// first controls need them as they are made, before the first window shows,
// which draws no text: they come from the font folders' caches, not from a
// listing through pango (which makes every installed family's faces, and
// maps pango and what it pulls in) nor from the whole configuration, read
// on a thread of its own meanwhile. A family installed where only that
// configuration looks waits for it.
const Faces& installedFaces() {
  static const Faces faces = [] {
    Faces found;
    if (FcConfig* folders = FcConfigCreate()) {
      if (FcConfigParseAndLoadFromMemory(folders, reinterpret_cast<const FcChar8*>(kFontFolders), FcFalse) &&
          FcConfigBuildFonts(folders)) {
        found = facesListed(folders);
      }
      FcConfigDestroy(folders);
    }
    if (!found.empty()) return found;
    awaitPreparedFonts();
    return facesListed(nullptr);
  }();
  return faces;
}

}  // namespace

std::optional<Font> Font::named(std::string_view name, double pointSize) {
  if (!name.starts_with(kSpartanPrefix)) return std::nullopt;
  auto face = installedFaces().find(name.substr(kSpartanPrefix.size()));
  if (face == installedFaces().end()) return std::nullopt;
  return Font{std::string(name), kSpartanFamily, face->second, pointSize};
}

Font Font::system(double pointSize, Weight weight) {
  static constexpr std::array<const char*, 5> kFaces{"Spartan-Regular", "Spartan-Medium", "Spartan-SemiBold",
                                                     "Spartan-Bold", "Spartan-Light"};
  static constexpr std::array<int, 5> kStandardWeights{400, 500, 600, 700, 300};
  const auto index = static_cast<size_t>(weight);
  std::optional<Font> face = named(kFaces[index], pointSize);
  return {"system", kSpartanFamily, face ? face->weight : kStandardWeights[index], pointSize};
}

Font Font::namedOrSystem(std::string_view name, double pointSize) {
  return named(name, pointSize).value_or(system(pointSize));
}

namespace {

Size measureLine(std::string_view text, const Font& font) {
  std::unique_ptr<PangoLayout, GObjectUnref> layout(pango_layout_new(context()));
  pango_layout_set_font_description(layout.get(), describe(font).get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

WrappedTextSize measureWrapped(std::string_view text, const Font& font, double width) {
  std::unique_ptr<PangoLayout, GObjectUnref> layout(pango_layout_new(context()));
  pango_layout_set_font_description(layout.get(), describe(font).get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  // Rounded as the renderer rounds it, so both break at the same words; a
  // word longer than the line (an address in release notes) breaks between
  // its letters, in both, instead of running past the edge.
  pango_layout_set_width(layout.get(), static_cast<int>(std::lround(std::max(0.0, width) * PANGO_SCALE)));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE},
          pango_layout_get_line_count(layout.get())};
}

FontMetrics readMetrics(const Font& font) {
  Description d = describe(font);
  FontMetrics m;
  PangoFontMetrics* pm = pango_context_get_metrics(context(), d.get(), nullptr);
  m.ascender = static_cast<double>(pango_font_metrics_get_ascent(pm)) / PANGO_SCALE;
  m.descender = static_cast<double>(pango_font_metrics_get_descent(pm)) / PANGO_SCALE;
  m.lineHeight = static_cast<double>(pango_font_metrics_get_height(pm)) / PANGO_SCALE;
  pango_font_metrics_unref(pm);
  // Cap height is not among pango's metrics; read it from the face's tables
  // in font units and scale to the point size.
  std::unique_ptr<PangoFont, GObjectUnref> loaded(pango_context_load_font(context(), d.get()));
  if (loaded) {
    hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(loaded.get()));
    hb_font_t* unscaled = hb_font_create(face);
    hb_position_t cap = 0;
    if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap))
      m.capHeight = static_cast<double>(cap) / hb_face_get_upem(face) * font.pointSize;
    hb_font_destroy(unscaled);
  }
  return m;
}

// What text measured before came to: a screen measures the same few
// strings in the same few faces on every layout, and shaping is most of
// what a layout costs. Pango's answer depends only on the text, the face
// and the width, so nothing goes stale. Each thread keeps its own.
template <typename Result>
class Measurements {
 public:
  template <typename Measure>
  Result get(std::string_view text, const Font& font, double width, Measure measure) {
    Key key{std::string(text), font.family, font.weight, font.pointSize, font.italic, width};
    if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    // Dropped all at once now and then: a screen's strings come back soon.
    if (kept_.size() >= capacity) kept_.clear();
    return kept_.emplace(std::move(key), measure()).first->second;
  }

 private:
  static constexpr std::size_t capacity = 2048;
  struct Key {
    std::string text, family;
    int weight;
    double pointSize;
    bool italic;
    double width;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, Result> kept_;
};

}  // namespace

Size measureText(std::string_view text, const Font& font) {
  static thread_local Measurements<Size> kept;
  return kept.get(text, font, -1, [&] { return measureLine(text, font); });
}

WrappedTextSize measureWrappedText(std::string_view text, const Font& font, double width) {
  static thread_local Measurements<WrappedTextSize> kept;
  return kept.get(text, font, width, [&] { return measureWrapped(text, font, width); });
}

size_t wrappedTextPrefix(std::string_view text, const Font& font, double width, int lines) {
  std::unique_ptr<PangoLayout, GObjectUnref> layout(pango_layout_new(context()));
  pango_layout_set_font_description(layout.get(), describe(font).get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout.get(), static_cast<int>(std::lround(std::max(0.0, width) * PANGO_SCALE)));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  if (lines < 0 || pango_layout_get_line_count(layout.get()) <= lines) return text.size();
  PangoLayoutLine* next = pango_layout_get_line_readonly(layout.get(), lines);
  return next ? static_cast<size_t>(next->start_index) : text.size();
}

std::string truncatedText(std::string_view text, const Font& font, double width) {
  if (measureText(text, font).width <= width) return std::string(text);
  static constexpr std::string_view kEllipsis = "\u2026";
  // Where each character ends, so a cut never splits one.
  std::vector<size_t> ends;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  auto cutAt = [&](size_t end) {
    std::string cut(text.substr(0, end));
    cut.erase(cut.find_last_not_of(' ') + 1);
    return cut.append(kEllipsis);
  };
  // Each try is a new string, kept out of the measurements a screen reuses.
  size_t low = 0, high = ends.size();  // fits with `low` characters, not with `high`
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    if (measureLine(cutAt(ends[middle - 1]), font).width <= width) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low > 0 ? cutAt(ends[low - 1]) : std::string(kEllipsis);
}

FontMetrics fontMetrics(const Font& font) {
  static thread_local Measurements<FontMetrics> kept;
  return kept.get({}, font, -1, [&] { return readMetrics(font); });
}

}  // namespace vessora::quartz
