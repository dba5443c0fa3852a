#pragma once

#include <cstdlib>
#include <memory>

namespace vessora::desktop {

// A reply xcb handed over, freed as C frees it.
template <class Reply>
struct FreeReply {
  void operator()(Reply* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace vessora::desktop
