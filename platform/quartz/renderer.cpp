#include "platform/quartz/renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/thread_annotations.h"

#include "platform/quartz/image.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

namespace vessora::quartz {
namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

void setColor(cairo_t* cr, const Color& c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

cairo_operator_t toCairo(CompositingOperation op) {
  switch (op) {
    case CompositingOperation::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::copy: return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::sourceOver: break;
  }
  return CAIRO_OPERATOR_OVER;
}

void appendPath(cairo_t* cr, const Path& path) {
  for (const Path::Element& e : path.elements()) {
    const auto& p = e.points;
    switch (e.type) {
      case Path::Element::Type::moveTo: cairo_move_to(cr, p[0].x, p[0].y); break;
      case Path::Element::Type::lineTo: cairo_line_to(cr, p[0].x, p[0].y); break;
      case Path::Element::Type::curveTo: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case Path::Element::Type::closeSubpath: cairo_close_path(cr); break;
    }
  }
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  Path p;
  p.addRoundedRect(r, radius, radius);
  appendPath(cr, p);
}

// Replaces the current path by the part between fractions `from` and `to`
// of its length, measured along its flattened form.
void trimCurrentPath(cairo_t* cr, double from, double to) {
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  struct Segment {
    Point a, b;
    bool startsSubpath;
  };
  std::vector<Segment> segments;
  Point start, current;
  bool fresh = true;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        start = current = {d[1].point.x, d[1].point.y};
        fresh = true;
        break;
      case CAIRO_PATH_LINE_TO:
      case CAIRO_PATH_CLOSE_PATH: {
        const Point next = d->header.type == CAIRO_PATH_LINE_TO ? Point{d[1].point.x, d[1].point.y} : start;
        segments.push_back({current, next, fresh});
        fresh = false;
        current = next;
        break;
      }
      case CAIRO_PATH_CURVE_TO: break;  // absent from a flattened path
    }
  }
  cairo_path_destroy(flat);
  double total = 0;
  for (const auto& s : segments) total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  cairo_new_path(cr);
  const double begin = std::clamp(from, 0.0, 1.0) * total, end = std::clamp(to, 0.0, 1.0) * total;
  double walked = 0;
  bool drawing = false;
  for (const auto& s : segments) {
    const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    const double s0 = walked, s1 = walked + length;
    walked = s1;
    if (s1 <= begin || s0 >= end || length == 0) continue;
    auto at = [&](double d) {
      const double t = (d - s0) / length;
      return Point{s.a.x + (s.b.x - s.a.x) * t, s.a.y + (s.b.y - s.a.y) * t};
    };
    const Point a = at(std::max(s0, begin)), b = at(std::min(s1, end));
    if (!drawing || s.startsSubpath) cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    drawing = true;
  }
}

// Shadows drawn lately, by what they were drawn from. A screen drawn again
// mostly casts the shadows it cast before; adding up the shifted copies is
// the most expensive thing the renderer does.
struct ShadowKey {
  std::array<double, 6> matrix{};
  std::array<double, 8> look{};
  Rect inkBox;
  Rect box;
  std::vector<std::uint8_t> alpha;

  bool operator==(const ShadowKey& other) const {
    return matrix == other.matrix && look == other.look && inkBox == other.inkBox && box == other.box &&
           alpha == other.alpha;
  }
};

class ShadowCache {
 public:
  ShadowCache() = default;
  ShadowCache(const ShadowCache&) = delete;
  ShadowCache& operator=(const ShadowCache&) = delete;
  ~ShadowCache() {
    for (auto& entry : entries_) cairo_pattern_destroy(entry.pattern);
  }

  cairo_pattern_t* find(const ShadowKey& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return entries_.front().pattern;
  }

  // Keeps `pattern` (taking the caller's reference) and returns it.
  cairo_pattern_t* insert(ShadowKey key, cairo_pattern_t* pattern) {
    if (entries_.size() == capacity) {
      cairo_pattern_destroy(entries_.back().pattern);
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(), Entry{std::move(key), pattern});
    return pattern;
  }

 private:
  // A screen's few shadows (a popover, a panel, a switch and its thumb).
  static constexpr std::size_t capacity = 8;
  struct Entry {
    ShadowKey key;
    cairo_pattern_t* pattern;
  };
  std::vector<Entry> entries_;
};

// Drawing runs on the thread that asks for it; each keeps its own.
ShadowCache& shadowCache() {
  static thread_local ShadowCache cache;
  return cache;
}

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

// The values made lately for the keys asked lately, the newest first: a
// few dozen entries, searched in turn.
template <typename Key, typename Value, std::size_t capacity>
class RecentValues {
 public:
  const Value* find(const Key& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    if (it == entries_.end()) return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return &entries_.front().second;
  }
  const Value& insert(Key key, Value value) {
    if (entries_.size() == capacity) entries_.pop_back();
    entries_.insert(entries_.begin(), {std::move(key), std::move(value)});
    return entries_.front().second;
  }

 private:
  std::vector<std::pair<Key, Value>> entries_;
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

// The one PNG decodeAhead decodes, until a drawing takes it.
struct AheadSlot {
  struct Decode {
    std::filesystem::path file;
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    std::future<Surface> surface;
  };
  Mutex mutex;
  std::optional<Decode> decode VESSORA_GUARDED_BY(mutex);
};

AheadSlot& aheadSlot() {
  static auto* slot = new AheadSlot;  // a decode still under way at exit is let be
  return *slot;
}

// The picture decoded ahead of `file` as it was when the decode began, or
// null when none was started for it as it is now.
Surface takeDecodedAhead(const std::filesystem::path& file, std::filesystem::file_time_type written,
                         std::uintmax_t size) {
  std::optional<AheadSlot::Decode> taken;
  {
    AheadSlot& slot = aheadSlot();
    MutexLock lock(slot.mutex);
    if (!slot.decode || slot.decode->file != file) return nullptr;
    taken.swap(slot.decode);
  }
  Surface surface = taken->surface.get();
  if (taken->written != written || taken->size != size) return nullptr;
  return surface;
}

// PNG files decoded once and kept while the file stays as it was (a file
// written again under the same name is read again). A large one, a backdrop
// that decodes to megabytes from a few kilobytes of file, is kept only from
// one drawing to the next that draws it again: under a turning loader it is
// drawn at every frame, and decoding it each time costs more than the rest
// of the frame; once a drawing goes without it, it goes.
class DecodedPNGs {
 public:
  // A reference of the caller's own: a picture too large to keep goes when
  // the caller and the drawings that use it let it go.
  Surface surfaceFor(const std::filesystem::path& file) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    const auto size = error ? 0 : std::filesystem::file_size(file, error);
    if (error) return nullptr;
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.written == written && it->second.size == size) {
      it->second.drawn = true;
      return it->second.surface ? Surface(cairo_surface_reference(it->second.surface.get())) : nullptr;
    }
    if (entries_.size() >= capacity) entries_.clear();
    Surface surface = takeDecodedAhead(file, written, size);
    if (!surface) surface.reset(cairo_image_surface_create_from_png(file.c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      entries_[file] = {written, size, nullptr};
      return nullptr;
    }
    const auto bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) *
                       static_cast<std::size_t>(cairo_image_surface_get_height(surface.get()));
    entries_[file] = {written, size, Surface(cairo_surface_reference(surface.get())), bytes > kLargestKept, true};
    return surface;
  }

  // A drawing begins: the large pictures the one before did not draw go.
  void beginDrawing() {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.large && !entry.second.drawn; });
    for (auto& [file, entry] : entries_) entry.drawn = false;
  }

 private:
  static constexpr std::size_t capacity = 256;
  static constexpr std::size_t kLargestKept = 256 * 1024;
  struct Entry {
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    Surface surface;
    bool large = false;
    bool drawn = false;
  };
  std::map<std::filesystem::path, Entry> entries_;
};

DecodedPNGs& decodedPNGs() {
  static thread_local DecodedPNGs cache;
  return cache;
}

}  // namespace

void decodeAhead(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  const auto size = error ? 0 : std::filesystem::file_size(file, error);
  if (error) return;
  auto surface = std::async(std::launch::async, [file] {
    Surface decoded(cairo_image_surface_create_from_png(file.c_str()));
    return decoded;
  });
  std::optional<AheadSlot::Decode> replaced;
  AheadSlot& slot = aheadSlot();
  MutexLock lock(slot.mutex);
  replaced.swap(slot.decode);
  slot.decode = AheadSlot::Decode{file, written, size, std::move(surface)};
}

namespace {

// A path flattened in its own space, finely enough that its points stand
// for it on any device: the points of its polylines and the sharpest miter
// (up to cairo's limit, 10) its joins would make, 1 when none is sharper.
struct FlatPath {
  std::vector<Point> points;
  double sharpestMiter = 1;
};

FlatPath flatten(const Path& path) {
  static constexpr double kFine = 0.01;
  struct SurfaceContext {
    Surface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)};
    cairo_t* cr = cairo_create(surface.get());
    ~SurfaceContext() { cairo_destroy(cr); }
  };
  static thread_local SurfaceContext scratch;
  cairo_t* cr = scratch.cr;
  cairo_new_path(cr);
  cairo_set_tolerance(cr, kFine);
  appendPath(cr, path);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);
  FlatPath result;
  std::optional<Point> start, previous, firstDirection, direction;
  auto join = [&](Point in, Point out) {
    const double halfAngleSine = std::sqrt(std::max(0.0, (1 + in.x * out.x + in.y * out.y) / 2));
    if (halfAngleSine <= 0) return;
    const double miter = 1 / halfAngleSine;
    if (miter <= 10) result.sharpestMiter = std::max(result.sharpestMiter, miter);
  };
  auto lineTo = [&](Point p) {
    if (previous) {
      const double length = std::hypot(p.x - previous->x, p.y - previous->y);
      if (length > 0) {
        const Point d{(p.x - previous->x) / length, (p.y - previous->y) / length};
        if (direction) join(*direction, d);
        if (!firstDirection) firstDirection = d;
        direction = d;
      }
    }
    previous = p;
    result.points.push_back(p);
  };
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        start = previous = firstDirection = direction = std::nullopt;
        lineTo({d[1].point.x, d[1].point.y});
        start = previous;
        break;
      case CAIRO_PATH_LINE_TO: lineTo({d[1].point.x, d[1].point.y}); break;
      case CAIRO_PATH_CLOSE_PATH:
        if (start) lineTo(*start);
        if (direction && firstDirection) join(*direction, *firstDirection);
        break;
      case CAIRO_PATH_CURVE_TO: break;  // absent from a flattened path
    }
  }
  cairo_path_destroy(flat);
  return result;
}

// Paths flattened lately: a moving shape is measured on every frame, and
// flattening is the dearest part of measuring it. A screen's shapes: a
// loader's arcs, a switch, a checkmark.
using FlatPaths = RecentValues<Path, FlatPath, 64>;

FlatPaths& flatPaths() {
  static thread_local FlatPaths cache;
  return cache;
}

// A box of whole device pixels, or the whole device where what is drawn
// cannot be bounded beforehand.
struct DeviceBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool unbounded = false;

  static DeviceBox none() { return {}; }
  static DeviceBox all() { return {0, 0, 0, 0, true}; }
  // The pixels around a device point, with one more each way for
  // antialiasing.
  static DeviceBox around(double x, double y) {
    return {std::floor(x) - 1, std::floor(y) - 1, std::ceil(x) + 1, std::ceil(y) + 1};
  }

  bool isAll() const { return unbounded; }
  bool isEmpty() const { return !unbounded && (x1 <= x0 || y1 <= y0); }
  DeviceBox united(const DeviceBox& o) const {
    if (unbounded || o.unbounded) return all();
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  DeviceBox intersected(const DeviceBox& o) const {
    if (unbounded) return o;
    if (o.unbounded) return *this;
    const DeviceBox b{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return b.isEmpty() ? none() : b;
  }
  DeviceBox grownBy(int pixels) const {
    if (unbounded || isEmpty()) return *this;
    return {x0 - pixels, y0 - pixels, x1 + pixels, y1 + pixels};
  }
};

}  // namespace

struct StillLayers::Memory {
  // A layer's own content as drawn once at `place`; the picture's device
  // offset puts it where it was drawn.
  struct Content {
    std::array<double, 6> place{};
    Surface picture;
  };
  struct Entry {
    std::optional<bool> moves;
    std::optional<std::pair<std::array<double, 6>, DeviceBox>> extent;
    std::optional<std::pair<std::array<double, 6>, int>> margin;
    std::optional<Content> content;
  };
  std::unordered_map<const Layer*, Entry> entries;
};

StillLayers::StillLayers() : memory_(std::make_unique<Memory>()) {}
StillLayers::~StillLayers() = default;
void StillLayers::forget() { memory_->entries.clear(); }

namespace {

class Renderer {
 public:
  explicit Renderer(cairo_t* cr) : cr_(cr) {}

  // Measures what holds still under `picked` once for all the frames that
  // share `still`.
  void keepStill(StillLayers::Memory& still, const std::function<bool(const Layer&)>& picked) {
    still_ = &still;
    picked_ = &picked;
  }

  // Draws only what reaches `box` of the device: a layer without sublayers
  // that puts no ink there is left out (text is laid out, and paths
  // stroked, only where they show).
  void drawOnly(const DeviceBox& box) { only_ = box; }

  // `model` is the model layer `layer` presents, when the drawing knows
  // it: a subtree that holds still is then measured once for all frames.
  void drawLayer(const Layer& layer, const Layer* model = nullptr) {
    if (layer.isHidden() || layer.opacity() <= 0) return;
    // A subtree that holds still, or a leaf, that puts no ink in the box is
    // left out whole.
    if (!only_.isAll() && ((layer.sublayers().empty() && !layer.mask()) || holdsStill(model)) &&
        layerExtent(layer, model).intersected(only_).isEmpty()) {
      return;
    }
    cairo_save(cr_);
    enterLayerSpace(layer);

    const bool grouped = layer.opacity() < 1 || layer.mask();
    const bool shadowed = hasShadow(layer);
    // A group is an offscreen picture as large as the clip: narrowed to
    // where the layer's subtree can draw, it costs its ink instead of the
    // window.
    DeviceBox body;
    if (grouped || shadowed) {
      body = bodyExtent(layer, model);
      if (body.isEmpty()) {
        cairo_restore(cr_);
        return;
      }
      clipToDeviceBox(shadowed ? body.grownBy(shadowReach(layer)) : body);
    }
    if (grouped) cairo_push_group(cr_);
    if (shadowed) {
      cairo_save(cr_);
      clipToDeviceBox(body);
      cairo_push_group(cr_);
      drawBody(layer, model);
      cairo_pattern_t* ink = cairo_pop_group(cr_);
      cairo_restore(cr_);
      drawShadow(layer, ink);
      cairo_set_source(cr_, ink);
      cairo_paint(cr_);
      cairo_pattern_destroy(ink);
    } else {
      drawBody(layer, model);
    }
    if (grouped) {
      cairo_pattern_t* content = cairo_pop_group(cr_);
      if (auto mask = layer.mask()) {
        cairo_push_group(cr_);
        drawLayer(*mask, maskOf(model));
        cairo_pattern_t* alpha = cairo_pop_group(cr_);
        cairo_push_group(cr_);
        cairo_set_source(cr_, content);
        cairo_mask(cr_, alpha);
        cairo_pattern_destroy(alpha);
        cairo_pattern_destroy(content);
        content = cairo_pop_group(cr_);
      }
      cairo_set_source(cr_, content);
      cairo_paint_with_alpha(cr_, layer.opacity());
      cairo_pattern_destroy(content);
    }
    cairo_restore(cr_);
  }

  // Where the layers `picked` chooses under `model` (whose presentation is
  // `shown`) put ink, on the device, the superlayer's space being the
  // current one. `growth` is how far the shadows of the superlayers reach
  // from their bodies: what moves in a body moves its shadow too.
  DeviceBox pickedExtent(const Layer& model, const Layer& shown, const std::function<bool(const Layer&)>& picked,
                         int growth) {
    if (shown.isHidden() || shown.opacity() <= 0 || holdsStill(&model)) return DeviceBox::none();
    const bool maskPicked = model.mask() && shown.mask() && picksAny(*model.mask(), picked);
    if (picked(model) || maskPicked) return layerExtent(shown).grownBy(growth);
    cairo_save(cr_);
    enterLayerSpace(shown);
    if (hasShadow(shown)) growth += shadowReach(shown);
    DeviceBox box = DeviceBox::none();
    const auto& models = model.sublayers();
    const auto& copies = shown.sublayers();
    for (std::size_t i = 0; i < std::min(models.size(), copies.size()); ++i) {
      box = box.united(pickedExtent(*models[i], *copies[i], picked, growth));
    }
    cairo_restore(cr_);
    return box;
  }

  // How far outside an area the layers must be drawn for the shadows inside
  // it to come out as they do in a whole picture: a shadow is made of the
  // ink around it, and a shadow in a shadowed body of the ink around that.
  int shadowMargin(const Layer& layer, const Layer* model = nullptr) {
    if (layer.isHidden() || layer.opacity() <= 0) return 0;
    const bool still = holdsStill(model);
    const std::array<double, 6> place = currentPlace();
    if (still) {
      const auto& kept = still_->entries[model].margin;
      if (kept && kept->first == place) return kept->second;
    }
    cairo_save(cr_);
    enterLayerSpace(layer);
    int deepest = layer.mask() ? shadowMargin(*layer.mask(), maskOf(model)) : 0;
    const auto& subs = layer.sublayers();
    for (std::size_t i = 0; i < subs.size(); ++i) deepest = std::max(deepest, shadowMargin(*subs[i], modelSublayer(model, i)));
    const int own = hasShadow(layer) ? shadowReach(layer) : 0;
    cairo_restore(cr_);
    if (still) still_->entries[model].margin = {place, own + deepest};
    return own + deepest;
  }

  // Draws `image` scaled into `rect` of the current user space, upright
  // whichever way y grows there.
  void drawImage(const Image& image, const Rect& rect, double alpha, cairo_operator_t op) {
    const Size size = image.size();
    if (size.width <= 0 || size.height <= 0) return;
    cairo_save(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    const bool yUp = m.xx * m.yy - m.xy * m.yx < 0;
    // PNG rows run downwards, recorded drawings upwards like a layer.
    const bool flip = image.file().empty() ? !yUp : yUp;
    cairo_translate(cr_, rect.origin.x, rect.origin.y + (flip ? rect.size.height : 0));
    cairo_scale(cr_, rect.size.width / size.width, (flip ? -1 : 1) * rect.size.height / size.height);
    cairo_rectangle(cr_, 0, 0, size.width, size.height);
    cairo_clip(cr_);
    if (!image.file().empty()) {
      if (const Surface decoded = surfaceFor(image.file())) cairo_set_source_surface(cr_, decoded.get(), 0, 0);
    } else {
      cairo_push_group(cr_);
      for (const DrawOperation& recorded : image.operations()) replay(recorded);
      cairo_pop_group_to_source(cr_);
    }
    cairo_set_operator(cr_, op);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
  }

 private:
  // From the superlayer's space into the layer's own: placed by position,
  // anchor point and transform, y flipped when its geometry is.
  void enterLayerSpace(const Layer& layer) {
    const Rect b = layer.bounds();
    const Point position = layer.position(), anchor = layer.anchorPoint();
    cairo_translate(cr_, position.x, position.y);
    const AffineTransform t = layer.transform().affine();
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr_, &m);
    cairo_translate(cr_, -b.size.width * anchor.x, -b.size.height * anchor.y);
    if (layer.isGeometryFlipped()) {
      cairo_translate(cr_, 0, b.size.height);
      cairo_scale(cr_, 1, -1);
    }
    cairo_translate(cr_, -b.origin.x, -b.origin.y);
  }

  static bool picksAny(const Layer& layer, const std::function<bool(const Layer&)>& picked) {
    if (picked(layer)) return true;
    if (layer.mask() && picksAny(*layer.mask(), picked)) return true;
    return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [&](const auto& sub) { return picksAny(*sub, picked); });
  }

  static bool hasShadow(const Layer& layer) { return layer.shadowOpacity() > 0 && layer.shadowColor().has_value(); }

  // The device box of a rectangle of the current user space.
  DeviceBox deviceBoxOf(const Rect& r) const {
    DeviceBox box = DeviceBox::none();
    for (const Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                               Point{r.maxX(), r.maxY()}}) {
      double x = corner.x, y = corner.y;
      cairo_user_to_device(cr_, &x, &y);
      box = box.united(DeviceBox::around(x, y));
    }
    return box;
  }

  // Where the layer's own content, sublayers and border can put ink, on
  // the device, the layer's space being the current one. Text counts by its
  // glyphs' ink, which may reach past the layer's bounds unless it masks.
  DeviceBox bodyExtent(const Layer& layer, const Layer* model = nullptr) {
    const DeviceBox box = ownExtent(layer);
    const Rect b = layer.bounds();
    DeviceBox subs = DeviceBox::none();
    const auto& sublayers = layer.sublayers();
    for (std::size_t i = 0; i < sublayers.size(); ++i) {
      subs = subs.united(layerExtent(*sublayers[i], modelSublayer(model, i)));
    }
    if (layer.masksToBounds()) return box.united(subs).intersected(deviceBoxOf(b));
    return box.united(subs);
  }

  // Where the layer's own content and border can put ink.
  DeviceBox ownExtent(const Layer& layer) {
    DeviceBox box = DeviceBox::none();
    const Rect b = layer.bounds();
    if (layer.backgroundColor() || (layer.borderWidth() > 0 && layer.borderColor())) box = deviceBoxOf(b);
    if (auto image = layer.contents()) {
      const Rect shown = contentsRect(layer, *image);
      box = box.united(layer.masksToBounds() ? deviceBoxOf(shown).intersected(deviceBoxOf(b)) : deviceBoxOf(shown));
    }
    if (auto shape = dynamic_cast<const ShapeLayer*>(&layer)) box = box.united(shapeExtent(*shape));
    if (auto text = dynamic_cast<const TextLayer*>(&layer); text && !text->string().empty() && text->foregroundColor()) {
      box = box.united(textExtent(*text));
    }
    return box;
  }

  // The same for a layer in the current (its superlayer's) space, with its
  // shadow. A drawing asks it of a layer more than once (for what it picks,
  // for the groups around it, for leaving it out), each time from the same
  // place: the answers are kept for the drawing.
  DeviceBox layerExtent(const Layer& layer, const Layer* model = nullptr) {
    if (layer.isHidden() || layer.opacity() <= 0) return DeviceBox::none();
    const std::array<double, 6> place = currentPlace();
    // What holds still is kept from frame to frame under its model layer;
    // the rest only for this drawing.
    const bool still = holdsStill(model);
    if (still) {
      const auto& kept = still_->entries[model].extent;
      if (kept && kept->first == place) return kept->second;
    } else if (auto it = extents_.find(&layer); it != extents_.end() && it->second.first == place) {
      return it->second.second;
    }
    cairo_save(cr_);
    enterLayerSpace(layer);
    DeviceBox box = bodyExtent(layer, model);
    if (hasShadow(layer) && !box.isEmpty()) box = box.united(box.grownBy(shadowReach(layer)));
    cairo_restore(cr_);
    if (still) {
      still_->entries[model].extent = {place, box};
    } else {
      extents_[&layer] = {place, box};
    }
    return box;
  }

  std::array<double, 6> currentPlace() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  }

  // The model layers below `model`'s. Below a layer that moves by itself
  // none is known: its animations may reach its sublayers through key paths,
  // so all of them are measured afresh on every frame.
  const Layer* modelSublayer(const Layer* model, std::size_t index) const {
    if (!model || !picked_ || (*picked_)(*model)) return nullptr;
    return index < model->sublayers().size() ? model->sublayers()[index].get() : nullptr;
  }
  const Layer* maskOf(const Layer* model) const {
    if (!model || !picked_ || (*picked_)(*model)) return nullptr;
    return model->mask().get();
  }

  // Whether nothing in the subtree of the model layer `model` moves by
  // itself: only then does its presentation stay as it was from one frame
  // to the next.
  bool holdsStill(const Layer* model) { return model && still_ && picked_ && !moves(*model); }

  bool moves(const Layer& model) {
    if (auto it = still_->entries.find(&model); it != still_->entries.end() && it->second.moves) return *it->second.moves;
    bool any = (*picked_)(model);
    if (model.mask()) any = moves(*model.mask()) || any;
    for (const auto& sub : model.sublayers()) any = moves(*sub) || any;
    still_->entries[&model].moves = any;
    return any;
  }

  DeviceBox shapeExtent(const ShapeLayer& shape) {
    if (shape.path().isEmpty()) return DeviceBox::none();
    DeviceBox box = DeviceBox::none();
    if (shape.fillColor()) box = pathExtent(shape, 0);
    if (shape.strokeColor() && shape.lineWidth() > 0) box = box.united(pathExtent(shape, shape.lineWidth()));
    return box;
  }

  // Where filling (`lineWidth` 0) or stroking the shape's path puts ink,
  // measured on the device: the box of its flattened points there, grown by
  // the farthest the pen reaches from them. Cairo's box of a path is found
  // in the layer's space, and turned onto the device it is the larger box
  // around a turned box, which for a turning arc is nearly the whole disc.
  DeviceBox pathExtent(const ShapeLayer& shape, double lineWidth) {
    const FlatPath* cached = flatPaths().find(shape.path());
    const FlatPath& flat = cached ? *cached : flatPaths().insert(shape.path(), flatten(shape.path()));
    if (flat.points.empty()) return DeviceBox::none();
    // Half the pen's width times the farthest a cap or join reaches: a
    // square cap's corner half its diagonal, a miter up to cairo's limit.
    double reach = shape.lineCap() == LineCap::square ? std::sqrt(2.0) : 1.0;
    if (shape.lineJoin() == LineJoin::miter) reach = std::max(reach, flat.sharpestMiter);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
    for (const Point& p : flat.points) {
      const double x = m.xx * p.x + m.xy * p.y + m.x0, y = m.yx * p.x + m.yy * p.y + m.y0;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    // The pen at its widest on the device: the transform's largest stretch.
    const double squares = m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy;
    const double determinant = m.xx * m.yy - m.xy * m.yx;
    const double stretch = std::sqrt((squares + std::sqrt(std::max(0.0, squares * squares - 4 * determinant * determinant))) / 2);
    const double grow = lineWidth / 2 * stretch * reach;
    return DeviceBox::around(x0 - grow, y0 - grow).united(DeviceBox::around(x1 + grow, y1 + grow));
  }

  // How far, in device pixels, a layer's shadow can fall from its ink: the
  // farthest shifted copy and the pixels its filtering touches.
  int shadowReach(const Layer& layer) const {
    const double radius = std::max(0.0, layer.shadowRadius());
    const Size offset = layer.shadowOffset();
    double reach = 0;
    for (double dx : {offset.width - radius / 2, offset.width + radius / 2}) {
      for (double dy : {offset.height - radius / 2, offset.height + radius / 2}) {
        double x = dx, y = dy;
        cairo_user_to_device_distance(cr_, &x, &y);
        reach = std::max({reach, std::fabs(x), std::fabs(y)});
      }
    }
    return static_cast<int>(std::ceil(reach)) + 3;
  }

  void replay(const DrawOperation& op) {
    cairo_save(cr_);
    if (op.kind == DrawOperation::Kind::image) {
      cairo_matrix_t m{op.transform.a, op.transform.b, op.transform.c, op.transform.d, op.transform.tx, op.transform.ty};
      cairo_transform(cr_, &m);
      drawImage(*op.image, op.rect, op.alpha, toCairo(op.compositing));
    } else {
      const bool fill = op.kind == DrawOperation::Kind::fill;
      if (op.shadow) {
        cairo_save(cr_);
        cairo_translate(cr_, op.shadow->offset.width, op.shadow->offset.height);
        appendPath(cr_, op.path);
        setColor(cr_, op.shadow->color, op.alpha);
        cairo_set_line_width(cr_, op.lineWidth);
        fill ? cairo_fill(cr_) : cairo_stroke(cr_);
        cairo_restore(cr_);
      }
      appendPath(cr_, op.path);
      setColor(cr_, op.color, op.alpha);
      cairo_set_operator(cr_, toCairo(op.compositing));
      cairo_set_line_width(cr_, op.lineWidth);
      cairo_set_fill_rule(cr_, op.fillRule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      fill ? cairo_fill(cr_) : cairo_stroke(cr_);
    }
    cairo_restore(cr_);
  }

  // What a layer shows of itself: its own content and its sublayers (both
  // clipped when it masks to its bounds) and its border.
  void drawBody(const Layer& layer, const Layer* model = nullptr) {
    cairo_save(cr_);
    if (layer.masksToBounds()) {
      roundedRect(cr_, layer.bounds(), layer.cornerRadius());
      cairo_clip(cr_);
    }
    drawOwnContent(layer, model);
    const auto& subs = layer.sublayers();
    for (std::size_t i = 0; i < subs.size(); ++i) drawLayer(*subs[i], modelSublayer(model, i));
    cairo_restore(cr_);
    drawBorder(layer);
  }

  // A shadow takes the shape of everything the layer shows, through its
  // alpha: a clear background casts none, a rounded track a rounded one.
  // The blur is a box of shifted copies spread over the shadow's radius,
  // added up so that where they all overlap the shadow has its opacity.
  // The copies are added only around where the body has ink (a switch's
  // shadow need not cover the window), and a shadow drawn before from the
  // same ink at the same place is painted again as it was.
  void drawShadow(const Layer& layer, cairo_pattern_t* body) {
    const double radius = std::max(0.0, layer.shadowRadius());
    const int steps = radius > 0 ? 5 : 1;
    auto spread = [&](int k) { return steps > 1 ? (double(k) / (steps - 1) - 0.5) * radius : 0.0; };
    ShadowKey key;
    if (!describeShadow(layer, body, spread(0), spread(steps - 1), key)) return;
    cairo_pattern_t* shadow = shadowCache().find(key);
    cairo_save(cr_);
    clipToDeviceBox(key.box);
    const bool cached = shadow != nullptr;
    if (!shadow) shadow = spreadAlongAxes(key, *layer.shadowColor(), spread, steps);
    if (!shadow) {
      const double share = 1.0 / (steps * steps);
      cairo_push_group(cr_);
      cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
      for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
          cairo_save(cr_);
          cairo_translate(cr_, layer.shadowOffset().width + spread(i), layer.shadowOffset().height + spread(j));
          setColor(cr_, *layer.shadowColor(), share);
          cairo_mask(cr_, body);
          cairo_restore(cr_);
        }
      }
      shadow = cairo_pop_group(cr_);
    }
    if (!cached) shadow = shadowCache().insert(std::move(key), shadow);
    cairo_set_source(cr_, shadow);
    cairo_paint_with_alpha(cr_, layer.shadowOpacity());
    cairo_restore(cr_);
  }

  // The shadow as the copies of the body's alpha add up, worked out on the
  // alpha itself: where the device's axes are the user space's, each copy's
  // shift is one along x and one along y, so the grid of copies is a row of
  // shifts followed by a column of them, ten samples a pixel rather than
  // twenty-five filtered pictures. A body that changes at every frame (a rim
  // that fades in) casts its shadow anew at every frame. None where the user
  // space turns or shears on the device, or the ink does not sit on whole
  // pixels.
  static cairo_pattern_t* spreadAlongAxes(const ShadowKey& key, const Color& color, const auto& spread, int steps) {
    const auto& m = key.matrix;
    if (m[1] != 0 || m[2] != 0) return nullptr;
    const Rect& ink = key.inkBox;
    const Rect& box = key.box;
    if (ink.origin.x != std::floor(ink.origin.x) || ink.origin.y != std::floor(ink.origin.y)) return nullptr;
    const int inkX = static_cast<int>(ink.origin.x), inkY = static_cast<int>(ink.origin.y);
    const int inkW = static_cast<int>(ink.size.width), inkH = static_cast<int>(ink.size.height);
    const int boxX = static_cast<int>(box.origin.x), boxY = static_cast<int>(box.origin.y);
    const int boxW = static_cast<int>(box.size.width), boxH = static_cast<int>(box.size.height);
    // A copy shifted by s samples the alpha s before each pixel, between the
    // two pixels around it as a bilinear filter does.
    struct Tap {
      int whole;
      double part;
    };
    auto taps = [&](double scale, double offset) {
      std::vector<Tap> out;
      for (int k = 0; k < steps; ++k) {
        const double back = -scale * (offset + spread(k));
        const double whole = std::floor(back);
        out.push_back({static_cast<int>(whole), back - whole});
      }
      return out;
    };
    const std::vector<Tap> across = taps(m[0], key.look[0]), down = taps(m[3], key.look[1]);
    const double share = 1.0 / (255.0 * steps * steps);
    // Each of the ink's rows spread along x over the box's columns.
    std::vector<double> rows(static_cast<std::size_t>(inkH) * static_cast<std::size_t>(boxW), 0.0);
    for (int y = 0; y < inkH; ++y) {
      const std::uint8_t* alpha = key.alpha.data() + static_cast<std::ptrdiff_t>(y) * inkW;
      double* out = rows.data() + static_cast<std::ptrdiff_t>(y) * boxW;
      for (const Tap& tap : across) {
        for (int x = 0; x < boxW; ++x) {
          const int k = boxX + x - inkX + tap.whole;
          const double a0 = k >= 0 && k < inkW ? alpha[k] : 0.0;
          const double a1 = k + 1 >= 0 && k + 1 < inkW ? alpha[k + 1] : 0.0;
          out[x] += a0 + tap.part * (a1 - a0);
        }
      }
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxW, boxH);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const double premultiplied[] = {color.alpha, color.red * color.alpha, color.green * color.alpha,
                                    color.blue * color.alpha};
    std::vector<double> column(static_cast<std::size_t>(boxW));
    for (int y = 0; y < boxH; ++y) {
      std::fill(column.begin(), column.end(), 0.0);
      for (const Tap& tap : down) {
        const int k = boxY + y - inkY + tap.whole;
        const double* r0 = k >= 0 && k < inkH ? rows.data() + static_cast<std::ptrdiff_t>(k) * boxW : nullptr;
        const double* r1 = k + 1 >= 0 && k + 1 < inkH ? rows.data() + static_cast<std::ptrdiff_t>(k + 1) * boxW : nullptr;
        for (int x = 0; x < boxW; ++x) {
          const double a0 = r0 ? r0[x] : 0.0, a1 = r1 ? r1[x] : 0.0;
          column[static_cast<std::size_t>(x)] += a0 + tap.part * (a1 - a0);
        }
      }
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < boxW; ++x) {
        const double cover = std::min(1.0, column[static_cast<std::size_t>(x)] * share);
        std::uint32_t pixel = 0;
        for (double channel : premultiplied) pixel = pixel << 8 | static_cast<std::uint32_t>(channel * cover * 255 + 0.5);
        row[x] = pixel;
      }
    }
    cairo_surface_mark_dirty(surface);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    // From the user space the shadow is drawn in to the box's pixels.
    cairo_matrix_t toBox{m[0], m[1], m[2], m[3], m[4] - boxX, m[5] - boxY};
    cairo_pattern_set_matrix(pattern, &toBox);
    return pattern;
  }

  // What the shadow of `body` depends on: where the user space sits on the
  // device, the shadow's own look, and the body's alpha inside the box of
  // its ink; the box grown by the farthest copy is where the shadow can
  // fall. False when the body has no ink (and so casts no shadow).
  bool describeShadow(const Layer& layer, cairo_pattern_t* body, double nearSpread, double farSpread, ShadowKey& key) {
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(body, &surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
      return false;
    }
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        if ((row[x] >> 24) == 0) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = y;
      }
    }
    if (maxX < 0) return false;
    key.alpha.reserve(static_cast<std::size_t>(maxX - minX + 1) * static_cast<std::size_t>(maxY - minY + 1));
    for (int y = minY; y <= maxY; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = minX; x <= maxX; ++x) key.alpha.push_back(static_cast<std::uint8_t>(row[x] >> 24));
    }
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    key.matrix = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    const Size offset = layer.shadowOffset();
    const Color color = *layer.shadowColor();
    key.look = {offset.width, offset.height, nearSpread, farSpread, color.red, color.green, color.blue, color.alpha};
    // The ink's box on the device, grown by the farthest shift of a copy
    // either way and a pixel more for the filtering of a shift that falls
    // between pixels.
    double reach = 0;
    for (double dx : {offset.width + nearSpread, offset.width + farSpread}) {
      for (double dy : {offset.height + nearSpread, offset.height + farSpread}) {
        double x = dx, y = dy;
        cairo_user_to_device_distance(cr_, &x, &y);
        reach = std::max({reach, std::fabs(x), std::fabs(y)});
      }
    }
    const int grow = static_cast<int>(std::ceil(reach)) + 2;
    key.inkBox = {minX - offsetX, minY - offsetY, static_cast<double>(maxX - minX + 1), static_cast<double>(maxY - minY + 1)};
    key.box = {std::floor(key.inkBox.origin.x) - grow, std::floor(key.inkBox.origin.y) - grow,
               std::ceil(key.inkBox.size.width) + 2.0 * grow + 1, std::ceil(key.inkBox.size.height) + 2.0 * grow + 1};
    return true;
  }

  void clipToDeviceBox(const DeviceBox& box) {
    if (box.isAll()) return;
    clipToDeviceBox(Rect{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
  }

  // Clips to a rectangle of whole device pixels, which takes nothing from
  // the pixels inside it.
  void clipToDeviceBox(const Rect& box) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
  }

  // Own content that holds still is drawn once into a picture of its own
  // and laid over again in later frames: filling a shape or shaping a text
  // costs more than laying its pixels over, which gives the same pixels.
  // Not for a layer that clips its own content, which would be clipped twice.
  void drawOwnContent(const Layer& layer, const Layer* model) {
    const bool dear = dynamic_cast<const ShapeLayer*>(&layer) || dynamic_cast<const TextLayer*>(&layer) ||
                      layer.contents() || (layer.backgroundColor() && layer.cornerRadius() > 0);
    if (!dear || !model || !still_ || !picked_ || (*picked_)(*model) || layer.masksToBounds()) {
      return drawOwnContent(layer);
    }
    const std::array<double, 6> place = currentPlace();
    auto& kept = still_->entries[model].content;
    if (!kept || kept->place != place) {
      kept.reset();
      const DeviceBox box = ownExtent(layer);
      if (box.isEmpty()) return;
      const int x0 = static_cast<int>(std::floor(box.x0)), y0 = static_cast<int>(std::floor(box.y0));
      const int width = static_cast<int>(std::ceil(box.x1)) - x0, height = static_cast<int>(std::ceil(box.y1)) - y0;
      // A large picture would cost more memory than its drawing saves.
      constexpr int kLargest = 512 * 512;
      if (box.isAll() || width * height > kLargest) return drawOwnContent(layer);
      Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
      cairo_surface_set_device_offset(picture.get(), -x0, -y0);
      cairo_t* cr = cairo_create(picture.get());
      const cairo_matrix_t m{place[0], place[1], place[2], place[3], place[4], place[5]};
      cairo_set_matrix(cr, &m);
      Renderer(cr).drawOwnContent(layer);
      cairo_destroy(cr);
      cairo_surface_flush(picture.get());
      kept = StillLayers::Memory::Content{place, std::move(picture)};
    }
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, kept->picture.get(), 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void drawOwnContent(const Layer& layer) {
    const Rect b = layer.bounds();
    if (auto bg = layer.backgroundColor()) {
      roundedRect(cr_, b, layer.cornerRadius());
      setColor(cr_, *bg);
      cairo_fill(cr_);
    }
    if (auto image = layer.contents()) {
      cairo_save(cr_);
      if (layer.masksToBounds()) {
        roundedRect(cr_, b, layer.cornerRadius());
        cairo_clip(cr_);
      }
      drawImage(*image, contentsRect(layer, *image), 1, CAIRO_OPERATOR_OVER);
      cairo_restore(cr_);
    }
    if (auto shape = dynamic_cast<const ShapeLayer*>(&layer)) drawShape(*shape);
    if (auto text = dynamic_cast<const TextLayer*>(&layer)) drawText(*text);
  }

  static Rect contentsRect(const Layer& layer, const Image& image) {
    const Rect b = layer.bounds();
    const Size natural{image.size().width / layer.contentsScale(), image.size().height / layer.contentsScale()};
    const double fit = std::min(b.width() / natural.width, b.height() / natural.height);
    const double fill = std::max(b.width() / natural.width, b.height() / natural.height);
    auto centred = [&](double factor) {
      const Size s{natural.width * factor, natural.height * factor};
      return Rect{b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    };
    switch (layer.contentsGravity()) {
      case ContentsGravity::resizeAspect: return centred(fit);
      case ContentsGravity::resizeAspectFill: return centred(fill);
      case ContentsGravity::center: return centred(1);
      case ContentsGravity::resize: break;
    }
    return b;
  }

  void drawShape(const ShapeLayer& shape) {
    if (shape.path().isEmpty()) return;
    if (auto fill = shape.fillColor()) {
      appendPath(cr_, shape.path());
      cairo_set_fill_rule(cr_, shape.fillRule() == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      setColor(cr_, *fill);
      cairo_fill(cr_);
    }
    auto stroke = shape.strokeColor();
    if (!stroke || shape.lineWidth() <= 0 || shape.strokeEnd() <= shape.strokeStart()) return;
    appendPath(cr_, shape.path());
    if (shape.strokeStart() > 0 || shape.strokeEnd() < 1) trimCurrentPath(cr_, shape.strokeStart(), shape.strokeEnd());
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(cr_, caps[static_cast<int>(shape.lineCap())]);
    cairo_set_line_join(cr_, joins[static_cast<int>(shape.lineJoin())]);
    cairo_set_line_width(cr_, shape.lineWidth());
    setColor(cr_, *stroke);
    cairo_stroke(cr_);
  }

  // Moves the user space to where the text's first line starts, y growing
  // downwards: text runs from the top edge down, whichever way y grows here.
  void enterTextSpace(const TextLayer& text) {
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
  PangoLayout* layOut(const TextLayer& text) {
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
    if (text.isWrapped()) pango_layout_set_width(layout, static_cast<int>(std::lround(b.width() * PANGO_SCALE)));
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
  double alignmentShift(const TextLayer& text, PangoLayout* layout) {
    if (text.isWrapped()) return 0;
    const auto mode = text.alignmentMode();
    if (mode != TextAlignment::center && mode != TextAlignment::right) return 0;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double spare = text.bounds().width() - static_cast<double>(logical.width) / PANGO_SCALE;
    return mode == TextAlignment::center ? spare / 2 : spare;
  }

  void drawText(const TextLayer& text) {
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
  PangoLayout* laidOutForDrawing(const TextLayer& text) {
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
  DeviceBox textExtent(const TextLayer& text) {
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
  void underline(PangoLayout* layout, double pointSize) {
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

  void drawBorder(const Layer& layer) {
    const double w = layer.borderWidth();
    if (w <= 0 || !layer.borderColor()) return;
    roundedRect(cr_, layer.bounds().insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2));
    setColor(cr_, *layer.borderColor());
    cairo_set_line_width(cr_, w);
    cairo_stroke(cr_);
  }

  Surface surfaceFor(const std::filesystem::path& file) { return decodedPNGs().surfaceFor(file); }

  cairo_t* cr_;
  DeviceBox only_ = DeviceBox::all();
  StillLayers::Memory* still_ = nullptr;
  const std::function<bool(const Layer&)>* picked_ = nullptr;
  std::unordered_map<const Layer*, std::pair<std::array<double, 6>, DeviceBox>> extents_;
};

}  // namespace

namespace {

// The pictures of the last drawings of areas, kept for the next ones of
// their size (a few windows drawn in turn): a fresh one costs the system a
// page fault for every page of it.
cairo_surface_t* targetSurface(int width, int height) {
  static thread_local std::vector<Surface> kept;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const Surface& s) {
    return cairo_image_surface_get_width(s.get()) == width && cairo_image_surface_get_height(s.get()) == height;
  });
  if (it == kept.end()) {
    if (kept.size() == 4) kept.pop_back();
    kept.emplace(kept.begin(), cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  } else {
    std::rotate(kept.begin(), it, it + 1);
  }
  return kept.front().get();
}

int pixelWidth(Size size, double scale) { return static_cast<int>(std::ceil(size.width * scale)); }
int pixelHeight(Size size, double scale) { return static_cast<int>(std::ceil(size.height * scale)); }

// A context on `surface` whose user space is the picture's: points, y
// growing upwards from the bottom edge.
cairo_t* pictureContext(cairo_surface_t* surface, Size size, double scale) {
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0, size.height);
  cairo_scale(cr, 1, -1);
  return cr;
}

void clear(cairo_t* cr) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Draws straight into the picture's own pixels, made clear: copied out of a
// kept surface, a whole picture cost a second window's worth of memory
// written, and a fault for each of its pages, on the way to a window's first
// frame.
Bitmap drawWhole(const Layer& root, Size size, double scale) {
  Bitmap bitmap;
  bitmap.width = pixelWidth(size, scale);
  bitmap.height = pixelHeight(size, scale);
  bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
  // Rows of 32-bit pixels need no padding to be cairo's.
  Surface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                      bitmap.width * static_cast<int>(sizeof(std::uint32_t))));
  cairo_t* cr = pictureContext(surface.get(), size, scale);
  {
    Renderer renderer(cr);
    renderer.drawLayer(*root.presentationLayer());
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface.get());
  return bitmap;
}

// The pixels of `surface` from column `x` and row `y` on.
Bitmap toBitmap(cairo_surface_t* surface, int x, int y, int width, int height) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows appended as they are copied: a window's worth of pixels is not
  // first cleared only to be written over.
  bitmap.pixels.reserve(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
  for (int row = 0; row < bitmap.height; ++row) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y + row) * stride) + x;
    bitmap.pixels.insert(bitmap.pixels.end(), from, from + bitmap.width);
  }
  return bitmap;
}

Bitmap toBitmap(cairo_surface_t* surface) {
  return toBitmap(surface, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
}

PixelRect toPixels(const DeviceBox& box, int width, int height) {
  if (box.isAll()) return {0, 0, width, height};
  if (box.isEmpty()) return {};
  const int x0 = std::clamp(static_cast<int>(std::floor(box.x0)), 0, width);
  const int y0 = std::clamp(static_cast<int>(std::floor(box.y0)), 0, height);
  const int x1 = std::clamp(static_cast<int>(std::ceil(box.x1)), 0, width);
  const int y1 = std::clamp(static_cast<int>(std::ceil(box.y1)), 0, height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

Result<Bitmap> renderToBitmap(const Layer& root, Size size, double scale) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return RenderError::emptySize;
  decodedPNGs().beginDrawing();
  return drawWhole(root, size, scale);
}

PixelRect PixelRect::intersected(const PixelRect& other) const {
  const int x0 = std::max(x, other.x), y0 = std::max(y, other.y);
  const int x1 = std::min(x + width, other.x + other.width), y1 = std::min(y + height, other.y + other.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::united(const PixelRect& other) const {
  if (other.isEmpty()) return *this;
  if (isEmpty()) return other;
  const int x0 = std::min(x, other.x), y0 = std::min(y, other.y);
  const int x1 = std::max(x + width, other.x + other.width), y1 = std::max(y + height, other.y + other.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect inkRect(const Layer& root, Size size, double scale, const std::function<bool(const Layer&)>& picked) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return {};
  // Only extents are asked of it: a pixel to draw on is enough.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  cairo_t* cr = pictureContext(surface.get(), size, scale);
  DeviceBox box;
  {
    Renderer renderer(cr);
    box = renderer.pickedExtent(root, *root.presentationLayer(), picked, 0);
  }
  cairo_destroy(cr);
  return toPixels(box, pixelWidth(size, scale), pixelHeight(size, scale));
}

Result<MovedFrame> renderMoved(const Layer& root, Size size, double scale,
                               const std::function<bool(const Layer&)>& picked, PixelRect before,
                               StillLayers* still) {
  if (size.width <= 0 || size.height <= 0 || scale <= 0) return RenderError::emptySize;
  const int width = pixelWidth(size, scale), height = pixelHeight(size, scale);
  auto box = [](const PixelRect& r) {
    return DeviceBox{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.x + r.width),
                     static_cast<double>(r.y + r.height)};
  };
  const std::shared_ptr<Layer> shown = root.presentationLayer();
  cairo_surface_t* surface = targetSurface(width, height);
  cairo_t* cr = pictureContext(surface, size, scale);
  MovedFrame frame;
  {
    // One renderer measures and draws: what it measured of a layer for the
    // area it knows again when it draws.
    Renderer renderer(cr);
    if (still) renderer.keepStill(still->memory(), picked);
    frame.ink = toPixels(renderer.pickedExtent(root, *shown, picked, 0), width, height);
    frame.area = before.united(frame.ink).intersected({0, 0, width, height});
    if (!frame.area.isEmpty()) {
      decodedPNGs().beginDrawing();
      const PixelRect drawn = toPixels(box(frame.area).grownBy(renderer.shadowMargin(*shown, &root)), width, height);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_rectangle(cr, drawn.x, drawn.y, drawn.width, drawn.height);
      cairo_restore(cr);
      cairo_clip(cr);
      clear(cr);
      renderer.drawOnly(box(drawn));
      renderer.drawLayer(*shown, &root);
    }
  }
  cairo_destroy(cr);
  if (!frame.area.isEmpty()) {
    cairo_surface_flush(surface);
    frame.pixels = toBitmap(surface, frame.area.x, frame.area.y, frame.area.width, frame.area.height);
  }
  return frame;
}

Result<Bitmap> readPNG(const std::filesystem::path& file) {
  Surface read(cairo_image_surface_create_from_png(file.c_str()));
  if (cairo_surface_status(read.get()) != CAIRO_STATUS_SUCCESS) return RenderError::readFailed;
  // Whatever format the file had, the pixels come out as the renderer's.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(read.get()),
                                          cairo_image_surface_get_height(read.get())));
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_source_surface(cr, read.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb.get());
  return toBitmap(argb.get());
}

Result<Void> writePNG(const Bitmap& bitmap, const std::filesystem::path& file) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return RenderError::emptySize;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < bitmap.height; ++y) {
    std::memcpy(data + y * stride, &bitmap.pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap.width)],
                static_cast<size_t>(bitmap.width) * sizeof(std::uint32_t));
  }
  cairo_surface_mark_dirty(surface.get());
  if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS) return RenderError::writeFailed;
  return Void{};
}

}  // namespace vessora::quartz
