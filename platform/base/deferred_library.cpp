#include "platform/base/deferred_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Called only from the assembly below, which a link-time optimiser does not
// read: kept though nothing else names it.
extern "C" [[gnu::used]] void* vessora_bind_deferred(vessora::DeferredLibrary* library, void** slot) {
  // Local and lazy, as the transfer library is opened: its symbols stay out
  // of the global scope, and of its own calls only those made get bound.
  std::call_once(library->opened, [library] { library->handle = ::dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL); });
  const char* name = reinterpret_cast<const char*>(slot + 1);
  void* function = library->handle ? ::dlsym(library->handle, name) : nullptr;
  if (!function) {
    const char* error = ::dlerror();
    std::fprintf(stderr, "%s: cannot bind %s: %s\n", library->soname, name, error ? error : "not found");
    std::abort();
  }
  // Another thread may read the slot meanwhile: it finds either the binder,
  // which binds again to the same function, or the function.
  __atomic_store_n(slot, function, __ATOMIC_RELEASE);
  return function;
}

// Reached by a stub's first call with the library in r10 and the slot in
// r11: every register a call may carry arguments in (and al, the count of
// vector registers a variadic call uses) is kept across the binding, then the
// call goes on to the function as if the stub had jumped there itself. The
// stack is 16-byte aligned here once rbp is pushed, as at any call's entry.
asm(".pushsection .text.vessora_deferred_resolve,\"ax\",@progbits\n"
    ".p2align 4\n"
    ".hidden vessora_deferred_resolve\n"
    ".globl vessora_deferred_resolve\n"
    ".type vessora_deferred_resolve, @function\n"
    "vessora_deferred_resolve:\n"
    "  endbr64\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  subq $192, %rsp\n"
    "  movq %rdi, 0(%rsp)\n"
    "  movq %rsi, 8(%rsp)\n"
    "  movq %rdx, 16(%rsp)\n"
    "  movq %rcx, 24(%rsp)\n"
    "  movq %r8, 32(%rsp)\n"
    "  movq %r9, 40(%rsp)\n"
    "  movq %rax, 48(%rsp)\n"
    "  movaps %xmm0, 64(%rsp)\n"
    "  movaps %xmm1, 80(%rsp)\n"
    "  movaps %xmm2, 96(%rsp)\n"
    "  movaps %xmm3, 112(%rsp)\n"
    "  movaps %xmm4, 128(%rsp)\n"
    "  movaps %xmm5, 144(%rsp)\n"
    "  movaps %xmm6, 160(%rsp)\n"
    "  movaps %xmm7, 176(%rsp)\n"
    "  movq %r10, %rdi\n"
    "  movq %r11, %rsi\n"
    "  call vessora_bind_deferred\n"
    "  movq %rax, %r11\n"
    "  movq 0(%rsp), %rdi\n"
    "  movq 8(%rsp), %rsi\n"
    "  movq 16(%rsp), %rdx\n"
    "  movq 24(%rsp), %rcx\n"
    "  movq 32(%rsp), %r8\n"
    "  movq 40(%rsp), %r9\n"
    "  movq 48(%rsp), %rax\n"
    "  movaps 64(%rsp), %xmm0\n"
    "  movaps 80(%rsp), %xmm1\n"
    "  movaps 96(%rsp), %xmm2\n"
    "  movaps 112(%rsp), %xmm3\n"
    "  movaps 128(%rsp), %xmm4\n"
    "  movaps 144(%rsp), %xmm5\n"
    "  movaps 160(%rsp), %xmm6\n"
    "  movaps 176(%rsp), %xmm7\n"
    "  leave\n"
    "  jmp *%r11\n"
    ".size vessora_deferred_resolve, .-vessora_deferred_resolve\n"
    ".popsection\n");
