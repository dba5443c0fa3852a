#pragma once

#include <dlfcn.h>

namespace vessora {

// Points `slot` at the function `name` of a library opened with dlopen;
// false when the library lacks it.
template <class Function>
bool bindLoadedSymbol(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace vessora
