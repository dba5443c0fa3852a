#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vessora::quartz {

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

}  // namespace vessora::quartz
