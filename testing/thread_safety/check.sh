#!/bin/sh
# Compiles every source and header that takes a Mutex with clang's
# thread-safety analysis as errors, and a sample that touches guarded state unlocked,
# which must be refused: so the annotations are both obeyed and alive.
# With --sample-only the build itself is clang's, whose -Wthread-safety
# errors already cover every source: only the sample is left to show that
# the annotations reach clang.
# Usage: check.sh CLANG SOURCE_ROOT [--sample-only]
set -u
clang=$1
root=$2
sample_only=${3:-}
flags="-std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety -I$root"
status=0
if [ "$sample_only" != --sample-only ]; then
  # A header is checked on its own too: its inline members may have no
  # source of their own that takes the lock. Four at a time, so the test
  # keeps within its time limit beside a parallel run.
  grep -rl --include='*.cpp' --include='*.h' --exclude-dir=build -e 'MutexLock' "$root" |
    grep -v -e '/testing/thread_safety/' -e '/platform/base/thread_annotations\.h$' | sort |
    xargs -P 4 -I '{}' sh -c '$0 $1 -x c++ -Wno-pragma-once-outside-header "$2" || { echo "thread-safety analysis refused $2"; exit 1; }' \
      "$clang" "$flags" '{}' || status=1
fi
if "$clang" $flags "$root/testing/thread_safety/unguarded_sample.cpp" 2>/dev/null; then
  echo "an unguarded write passed the analysis: the annotations are not reaching clang"
  status=1
fi
exit $status
