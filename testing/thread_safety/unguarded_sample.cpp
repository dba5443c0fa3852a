// Must not compile under the thread-safety analysis: check.sh proves with it
// that the annotations reach clang.
#include "platform/base/thread_annotations.h"

namespace vessora {

class Counter {
 public:
  void bump() { ++count_; }

 private:
  Mutex mutex_;
  int count_ VESSORA_GUARDED_BY(mutex_) = 0;
};

void bumpOnce() { Counter().bump(); }

}  // namespace vessora
