/*
 * Lets the X server animate windows whose only motion is turning layers, so that a frame costs
 * some RENDER requests instead of newly drawn pixels. For each frame compose drops a composition
 * that no longer stands, builds one if the model held still since the last drawn frame, or returns
 * false so that the caller draws. Building uploads the plan's parts as server pictures;
 * composeFrame lays them in order into an off-screen back picture and copies that to the window.
 * leaveComposition hands the area back to drawn frames.
 */
#include "platform/desktop/x11_pictures.h"

#include <xcb/xcb_renderutil.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/window.h"
#include "platform/desktop/x11_presenter.h"
#include "platform/desktop/x11_shared_image.h"
#include "platform/desktop/x11_shown.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/pixel_box.h"

namespace vessora::desktop {
namespace {

// The box of the pixels of `over` that differ from those of `under` (of the
// same size), or, without it, that are not clear.
quartz::PixelRect boxWhereDiffers(const quartz::Bitmap& over, const quartz::Bitmap* under) {
  return quartz::boxWhere(over, [&](std::size_t at) { return over.pixels[at] != (under ? under->pixels[at] : 0u); });
}

// RENDER takes its matrix row by row in 16.16 fixed point, so 0.5 becomes 32768, and uses it to go
// from a destination pixel to the source pixel it samples.
xcb_render_transform_t toFixed(const quartz::AffineTransform& m) {
  auto fixed = [](double v) { return static_cast<xcb_render_fixed_t>(std::lround(v * 65536)); };
  return {fixed(m.a), fixed(m.c), fixed(m.tx), fixed(m.b), fixed(m.d), fixed(m.ty), 0, 0, fixed(1)};
}

}  // namespace

// Asks whether the lookup was tried, not whether it succeeded, since a failed one may also have
// filled the library's cache for this connection. The connection must still be open here.
X11Pictures::~X11Pictures() {
  if (renders) xcb_render_util_disconnect(conn);
}

bool X11Pictures::rendersPictures() {
  if (renders) return *renders;
  // Set before the checks, so that each early return below leaves a remembered no and the server
  // is not asked again.
  renders = false;
  const auto* extension = xcb_get_extension_data(conn, &xcb_render_id);
  if (!extension || !extension->present) return false;
  const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(conn);
  if (!formats) return false;
  const xcb_render_pictforminfo_t* argb = xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32);
  const xcb_render_pictvisual_t* visual = xcb_render_util_find_visual_format(formats, screen->root_visual);
  if (!argb || !visual) return false;
  // makePicture reads both formats, so it may run only after this function has returned true.
  argbFormat = argb->id;
  windowFormat = visual->format;
  renders = true;
  return true;
}

// A pixmap of the window's size and depth (or of 32 bits with alpha) and
// its picture, holding `pixels` when given.
ServerPicture X11Pictures::makePicture(const Shown& s, int width, int height, bool alpha, const quartz::Bitmap* pixels) {
  ServerPicture p;
  // The depth has to agree with the picture format chosen below: 32 bits for the ARGB format, the
  // root's depth for the format of the root visual.
  const std::uint8_t depth = alpha ? 32 : screen->root_depth;
  p.pixmap = xcb_generate_id(conn);
  xcb_create_pixmap(conn, depth, p.pixmap, s.id, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  // A graphics context works only with drawables of the depth it was made for, so the window's own
  // cannot fill a 32 bit pixmap. One is made from the first such pixmap and serves the later ones.
  if (alpha && !argbGc) {
    argbGc = xcb_generate_id(conn);
    xcb_create_gc(conn, argbGc, p.pixmap, 0, nullptr);
  }
  // Without pixels the pixmap's content is undefined until something is laid over all of it.
  if (pixels) putRows(conn, p.pixmap, alpha ? argbGc : gc, depth, 0, 0, width, height, pixels->pixels.data(), pixels->width);
  p.picture = xcb_generate_id(conn);
  xcb_render_create_picture(conn, p.picture, p.pixmap, alpha ? argbFormat : windowFormat, 0, nullptr);
  return p;
}

// Shows the window's frame as the server composes it, when it can: the
// pictures are made once the model held still for a frame, and stand
// until it changes. False when the frame must be drawn.
bool X11Pictures::compose(Shown& s, appkit::Window& window, double scale, bool wanted) {
  // After leaving, control goes on to the block below, which either builds a new composition or
  // returns false for a drawn frame.
  if (s.composed && (!wanted || !s.composed->plan.stands(window, scale))) leaveComposition(s);
  if (!s.composed) {
    const std::uint64_t changes = quartz::layerChangeCount();
    // Builds only on top of a drawn frame that is still current. If that frame was drawn at change
    // count 41, a count of 41 now means the model held still, while 42 means another drawn frame.
    // A count already found uncomposable is not tried again.
    if (!wanted || s.pixels.width <= 0 || s.lastChanges != changes || s.uncomposable == changes) return false;
    if (!appkit::animates(*window.layer()) || !rendersPictures()) {
      s.uncomposable = changes;
      return false;
    }
    auto plan = appkit::TurningComposition::make(window, scale);
    if (!plan) {
      s.uncomposable = changes;
      return false;
    }
    auto composed = std::make_unique<Composed>();
    composed->conn = conn;
    const int w = plan->area.width, h = plan->area.height;
    quartz::Bitmap below = plan->below;
    // The window's format has no alpha, so translucent pixels are blended with the backdrop here,
    // before the upload.
    for (auto& p : below.pixels) p = X11Presenter::onBackdrop(p);
    composed->below = makePicture(s, w, h, false, &below);
    if (plan->above.width > 0) composed->aboveBox = boxWhereDiffers(plan->above, nullptr);
    if (!composed->aboveBox.isEmpty()) composed->above = makePicture(s, w, h, true, &plan->above);
    // Each frame is put together in this picture and copied to the window in one request, so no
    // half laid frame shows.
    composed->back = makePicture(s, w, h, false, nullptr);
    // The lit variant is laid only where it differs from the plain one; if they are equal the box
    // stays empty and no picture is made.
    if (plan->belowLit.width > 0) composed->litBox = boxWhereDiffers(plan->belowLit, &plan->below);
    if (!composed->litBox.isEmpty()) {
      quartz::Bitmap lit = plan->belowLit;
      for (auto& p : lit.pixels) p = X11Presenter::onBackdrop(p);
      composed->belowLit = makePicture(s, w, h, false, &lit);
    }
    for (const auto& tint : plan->tints) composed->tints.push_back(makePicture(s, w, h, true, &tint.picture));
    for (const auto& run : plan->runs) {
      composed->runs.push_back(makePicture(s, w, h, true, &run));
      static constexpr char kBilinear[] = "bilinear";
      // A turned picture is sampled between its pixels, so neighbours are blended. The length
      // leaves out the terminating zero: 8 characters.
      xcb_render_set_picture_filter(conn, composed->runs.back().picture, sizeof kBilinear - 1, kBilinear, 0, nullptr);
    }
    for (const auto& bands : plan->runBands) composed->clips.push_back(clipOf(bands));
    for (const auto& tint : plan->tints) composed->tintClips.push_back(clipOf(tint.bands));
    composed->belowClip = clipOf(plan->belowBands);
    // With no tints and no lit variant, only the runs change between frames, so later frames can
    // be limited to the one box around all of them. Otherwise moving stays unset and each frame
    // lays the whole area.
    if (plan->tints.empty() && !composed->belowLit.picture && !plan->runBoxes.empty()) {
      quartz::PixelRect box = plan->runBoxes.front();
      for (const quartz::PixelRect& run : plan->runBoxes) box = box.united(run);
      composed->moving = clipOf({box}).front();
    }
    // Moved last, because the steps above still read the plan; composeFrame needs it from here on.
    composed->plan = std::move(plan).value();
    s.composed = std::move(composed);
  }
  composeFrame(s);
  return true;
}

// Server rectangles have 16 bit fields, so the bands must fit in that range.
std::vector<xcb_rectangle_t> X11Pictures::clipOf(const std::vector<quartz::PixelRect>& bands) {
  std::vector<xcb_rectangle_t> clip;
  for (const quartz::PixelRect& band : bands) {
    clip.push_back({static_cast<std::int16_t>(band.x), static_cast<std::int16_t>(band.y),
                    static_cast<std::uint16_t>(band.width), static_cast<std::uint16_t>(band.height)});
  }
  return clip;
}

// The clip belongs to the back picture and stays in force for each later request that draws into
// it, until it is replaced or removed. An empty list would let nothing through.
void X11Pictures::clipBack(const Composed& c, const std::vector<xcb_rectangle_t>& clip) {
  xcb_render_set_picture_clip_rectangles(conn, c.back.picture, 0, 0, static_cast<std::uint32_t>(clip.size()),
                                         clip.data());
}

// Lays one frame from the bottom up: the still content, its lit variant, the tints under the runs,
// the runs, the tints over them, and the content above. Needs s.composed to be set.
void X11Pictures::composeFrame(Shown& s) {
  Composed& c = *s.composed;
  const auto w = static_cast<std::uint16_t>(c.plan.area.width), h = static_cast<std::uint16_t>(c.plan.area.height);
  const auto places = c.plan.placesNow();
  const std::uint32_t noClip[] = {XCB_NONE};
  // The first frame must cover the whole area, since the back picture starts out undefined. Later
  // ones may keep to the moving box, as the rest still holds what was laid before.
  const xcb_rectangle_t shown = c.laid && c.moving ? *c.moving : xcb_rectangle_t{0, 0, w, h};
  c.laid = true;
  // What an opaque fill covers all of is laid by the fill alone.
  if (c.belowClip.empty()) {
    xcb_render_change_picture(conn, c.back.picture, XCB_RENDER_CP_CLIP_MASK, noClip);
  } else {
    clipBack(c, c.belowClip);
  }
  // SRC replaces what is there, which wipes the runs of the previous frame from the box.
  xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, c.below.picture, XCB_NONE, c.back.picture, shown.x, shown.y, 0,
                       0, shown.x, shown.y, shown.width, shown.height);
  const auto tints = c.plan.tints.empty() ? appkit::TurningComposition::TintsNow{} : c.plan.tintsNow();
  if (c.belowLit.picture && tints.lit > 0) {
    const std::uint16_t alpha = level(tints.lit);
    // A mask of one even level fades the whole picture: at lit 0.5 each channel is 32768 of 65535.
    const xcb_render_picture_t mask = solid({alpha, alpha, alpha, alpha});
    const quartz::PixelRect& box = c.litBox;
    const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
    xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.belowLit.picture, mask, c.back.picture, x, y, 0, 0, x, y,
                         static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
    // The server handles requests in order, so the mask can go as soon as the request that uses it
    // is queued.
    xcb_render_free_picture(conn, mask);
  }
  layTints(c, tints, false);
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    // The plan's places, bands and boxes are matched to the run pictures by index.
    xcb_render_set_picture_transform(conn, c.runs[i].picture, toFixed(places[i]));
    // Only where the run's ink can go: a turned picture costs the server
    // each pixel it lays, resampled.
    clipBack(c, c.clips[i]);
    const quartz::PixelRect& box = c.plan.runBoxes[i];
    const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
    xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.runs[i].picture, XCB_NONE, c.back.picture, x, y, 0, 0, x, y,
                         static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
  }
  layTints(c, tints, true);
  // Only the part that was laid anew gets the content above it. Outside it the back picture still
  // has that content, and laying it twice would make translucent pixels denser.
  const quartz::PixelRect box = c.aboveBox.intersected({shown.x, shown.y, shown.width, shown.height});
  if (c.above.picture && !box.isEmpty()) {
    // Takes off the clip that the last run or tint left behind.
    xcb_render_change_picture(conn, c.back.picture, XCB_RENDER_CP_CLIP_MASK, noClip);
    const auto x = static_cast<std::int16_t>(box.x), y = static_cast<std::int16_t>(box.y);
    xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.above.picture, XCB_NONE, c.back.picture, x, y, 0, 0, x, y,
                         static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height));
  }
  // The back picture counts from the area's corner, the window from its own: with the area at 100,
  // 40, a box at 5, 6 lands at 105, 46.
  xcb_copy_area(conn, c.back.pixmap, s.id, gc, shown.x, shown.y, static_cast<std::int16_t>(c.plan.area.x + shown.x),
                static_cast<std::int16_t>(c.plan.area.y + shown.y), shown.width, shown.height);
}

// A picture of one colour everywhere, premultiplied, 16 bits a channel.
xcb_render_picture_t X11Pictures::solid(xcb_render_color_t colour) {
  // The caller frees the picture.
  const xcb_render_picture_t picture = xcb_generate_id(conn);
  xcb_render_create_solid_fill(conn, picture, colour);
  return picture;
}

// Shares outside 0 to 1 are clamped first, as a value above 65535 would wrap in 16 bits.
std::uint16_t X11Pictures::level(double share) {
  return static_cast<std::uint16_t>(std::lround(std::clamp(share, 0.0, 1.0) * 0xffff));
}

// The tints laid before the turning layers, or after them, each where it
// has ink: a coverage filled with its colour of the moment, a picture laid
// with its opacity.
void X11Pictures::layTints(const Composed& c, const appkit::TurningComposition::TintsNow& now, bool overRuns) {
  for (std::size_t i = 0; i < c.tints.size(); ++i) {
    const auto& tint = c.plan.tints[i];
    if (tint.overRuns != overRuns || i >= now.colours.size()) continue;
    const quartz::Color& colour = now.colours[i];
    if (colour.alpha <= 0) continue;
    // Only where it has ink: a rim's box is mostly its hole.
    clipBack(c, c.tintClips[i]);
    const auto x = static_cast<std::int16_t>(tint.box.x), y = static_cast<std::int16_t>(tint.box.y);
    const auto w = static_cast<std::uint16_t>(tint.box.width), h = static_cast<std::uint16_t>(tint.box.height);
    if (tint.coverage) {
      const double a = colour.alpha;
      // RENDER expects premultiplied colours: red 0.8 at alpha 0.5 is sent as 0.4, which is 26214.
      const xcb_render_picture_t fill =
          solid({level(colour.red * a), level(colour.green * a), level(colour.blue * a), level(a)});
      // The tint's picture is the mask here, so the box offset goes to the mask coordinates; the
      // fill is the same everywhere and needs none.
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, fill, c.tints[i].picture, c.back.picture, 0, 0, x, y, x, y, w,
                           h);
      xcb_render_free_picture(conn, fill);
    } else if (colour.alpha >= 1) {
      // At full opacity a mask would change nothing, so none is made.
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.tints[i].picture, XCB_NONE, c.back.picture, x, y, 0, 0, x,
                           y, w, h);
    } else {
      const std::uint16_t alpha = level(colour.alpha);
      const xcb_render_picture_t mask = solid({alpha, alpha, alpha, alpha});
      xcb_render_composite(conn, XCB_RENDER_PICT_OP_OVER, c.tints[i].picture, mask, c.back.picture, x, y, 0, 0, x, y,
                           w, h);
      xcb_render_free_picture(conn, mask);
    }
  }
}

// Back to frames we draw: what the server shows in the area is none of
// what we hold, so the next frame is drawn whole and sends all of it.
void X11Pictures::leaveComposition(Shown& s) {
  // Clipped to the pixels we hold, which may have been dropped by a resize; the area is then empty
  // and the loop writes nothing.
  const quartz::PixelRect area = s.composed->plan.area.intersected({0, 0, s.pixels.width, s.pixels.height});
  std::uint32_t* held = s.held();
  for (int y = area.y; y < area.y + area.height; ++y) {
    // No pixel we draw has these bits: each differs from it.
    std::fill_n(&held[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.pixels.width) + static_cast<std::size_t>(area.x)],
                area.width, 0xff000000u);
  }
  // The area was copied out of the plan above, since this destroys the plan along with the
  // composition.
  s.composed.reset();
  s.painter.redrawWhole();
}

}  // namespace vessora::desktop
