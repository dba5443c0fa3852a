#pragma once

// Objects of the main queue say so at their entry points. In a debug build a
// call from any other thread stops the program there, naming the caller,
// so a wrong thread fails a test instead of racing for a user; a release
// build compiles the check away.
#ifdef NDEBUG
#define VESSORA_ASSERT_MAIN_QUEUE() static_cast<void>(0)
#else
#define VESSORA_ASSERT_MAIN_QUEUE() ::vessora::dispatch::assertMainQueue(__func__, __FILE__, __LINE__)
#endif

namespace vessora::dispatch {

// Aborts, naming `function` at `file`:`line`, unless called on the main queue.
void assertMainQueue(const char* function, const char* file, int line);

}  // namespace vessora::dispatch
