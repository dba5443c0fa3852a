#pragma once

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/quartz/geometry.h"

namespace vessora::quartz {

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
ShadowCache& shadowCache();

}  // namespace vessora::quartz
