#!/bin/sh
# Compiles every source and header that takes a Mutex with clang's
# thread-safety analysis as errors, and a sample that touches guarded state unlocked,
# which must be refused: so the annotations are both obeyed and alive.
# Usage: check.sh CLANG SOURCE_ROOT
set -u
clang=$1
root=$2
flags="-std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety -I$root"
status=0
for source in $(grep -rl --include='*.cpp' --include='*.h' --exclude-dir=build -e 'MutexLock' "$root" | sort); do
  case $source in */testing/thread_safety/* | */platform/base/thread_annotations.h) continue ;; esac
  # A header is checked on its own too: its inline members may have no
  # source of their own that takes the lock.
  if ! "$clang" $flags -x c++ -Wno-pragma-once-outside-header "$source"; then
    echo "thread-safety analysis refused $source"
    status=1
  fi
done
if "$clang" $flags "$root/testing/thread_safety/unguarded_sample.cpp" 2>/dev/null; then
  echo "an unguarded write passed the analysis: the annotations are not reaching clang"
  status=1
fi
exit $status
