/*
 * Computes the top-left corners of a button's image and title for each image position. The two
 * methods are counterparts: a change to one case usually needs the matching change in the other,
 * or the two parts overlap or drift apart.
 */
#include "ui/controls/buttons/button_placement.h"

namespace vessora {

using appkit::ImagePosition;

appkit::Point ButtonPlacement::imageOrigin() const {
  const double w = bounds.width, h = bounds.height, iw = image.width, ih = image.height;
  const double tw = title.width, th = title.height, s = spacing;
  switch (position) {
    case ImagePosition::imageOnly:
    case ImagePosition::imageOverlaps: return {(w - iw) / 2, (h - ih) / 2};
    case ImagePosition::imageLeft:
    // When hugging, the pair is centred and each part moves out by the spacing. With w 100, iw 20,
    // tw 40 and s 5 the image spans 15 to 35 and the title 45 to 85; otherwise they start at 5 and
    // 55, against the edges.
    case ImagePosition::imageLeading: return {hugsTitle ? (w - iw - tw) / 2 - s : s, (h - ih) / 2};
    case ImagePosition::imageRight:
    case ImagePosition::imageTrailing: return {hugsTitle ? (w - iw + tw) / 2 + s : w - iw - s, (h - ih) / 2};
    case ImagePosition::imageBelow: return {(w - iw) / 2, hugsTitle ? (h - ih + th) / 2 + s : h - ih - s};
    case ImagePosition::imageAbove: return {(w - iw) / 2, hugsTitle ? (h - ih - th) / 2 - s : s};
    case ImagePosition::noImage: break;
  }
  return {0, 0};
}

appkit::Point ButtonPlacement::titleOrigin() const {
  const double w = bounds.width, h = bounds.height, iw = image.width, ih = image.height;
  const double tw = title.width, th = title.height, s = spacing;
  switch (position) {
    case ImagePosition::noImage:
    case ImagePosition::imageOverlaps: return {(w - tw) / 2, (h - th) / 2};
    case ImagePosition::imageLeft:
    case ImagePosition::imageLeading: return {hugsTitle ? (w + iw - tw) / 2 + s : w - tw - s, (h - th) / 2};
    case ImagePosition::imageRight:
    case ImagePosition::imageTrailing: return {hugsTitle ? (w - iw - tw) / 2 - s : s, (h - th) / 2};
    // y grows downwards, so the title above the image gets the smaller value.
    case ImagePosition::imageBelow: return {(w - tw) / 2, hugsTitle ? (h - ih - th) / 2 - s : s};
    case ImagePosition::imageAbove: return {(w - tw) / 2, hugsTitle ? (h + ih - th) / 2 + s : h - th - s};
    case ImagePosition::imageOnly: break;
  }
  return {0, 0};
}

}  // namespace vessora
