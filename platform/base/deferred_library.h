#pragma once

// A shared library a program calls by the functions' own names (through
// headers it does not own, as Boost's TLS stream calls OpenSSL) but needs only
// well after it starts: the program defines a stub of each name it calls,
// and the library with all it pulls in is mapped and relocated by the first
// call, not at exec, before the first window can show.
//
// A program lists the calls in a source of its own:
//
//   VESSORA_DEFERRED_LIBRARY(openssl, "libssl.so.3")
//   VESSORA_DEFERRED_CALL(openssl, SSL_read)
//
// Every call it makes of that library needs its stub: one missing binds the
// library at exec again (as its link would), silently; the program's build
// checks that it does not. The stubs are hidden, so the library itself and
// others keep their own calls to it. A source with stubs is compiled without
// link-time optimisation: the optimiser does not read assembly, so it would
// drop the library's record and bind the calls to the library itself.
//
// x86-64 only: a stub jumps through a slot with every argument register left
// as its caller set it, variadic calls included; the slot first leads to a
// binder that opens the library, looks the name up and fills the slot.

#include <mutex>

namespace vessora {

struct DeferredLibrary {
  const char* soname;
  void* handle = nullptr;
  std::once_flag opened;
};

}  // namespace vessora

// Called by a stub's first call, from any thread: the function behind the
// slot, which is `name`'s and is followed by that name. Ends the process when
// the library or the function is missing, as the loader would have at exec.
extern "C" void* vessora_bind_deferred(vessora::DeferredLibrary* library, void** slot);

#if !defined(__x86_64__)
#error "deferred library stubs are written for x86-64"
#endif

#define VESSORA_DEFERRED_LIBRARY(tag, soname)                                                  \
  extern "C" {                                                                                 \
  vessora::DeferredLibrary vessora_deferred_##tag{soname};                                     \
  }                                                                                            \
  asm(".pushsection .text.vessora_deferred_" #tag ",\"ax\",@progbits\n"                       \
      ".p2align 4\n"                                                                           \
      "vessora_deferred_" #tag "_bind:\n"                                                      \
      "  endbr64\n"                                                                            \
      "  leaq vessora_deferred_" #tag "(%rip), %r10\n"                                         \
      "  jmp vessora_deferred_resolve\n"                                                       \
      ".popsection\n");

// The stub `name` jumps through its slot; until the first call the slot holds
// `name`'s binder, which hands the slot (and the name after it) on.
#define VESSORA_DEFERRED_CALL(tag, name)                                                       \
  asm(".pushsection .text.vessora_deferred_" #tag ",\"ax\",@progbits\n"                       \
      ".globl " #name "\n"                                                                     \
      ".hidden " #name "\n"                                                                    \
      ".type " #name ", @function\n"                                                           \
      ".p2align 4\n" #name ":\n"                                                               \
      "  endbr64\n"                                                                            \
      "  jmp *vessora_slot_" #name "(%rip)\n"                                                  \
      ".size " #name ", .-" #name "\n"                                                         \
      "vessora_bind_" #name ":\n"                                                              \
      "  endbr64\n"                                                                            \
      "  leaq vessora_slot_" #name "(%rip), %r11\n"                                            \
      "  jmp vessora_deferred_" #tag "_bind\n"                                                 \
      ".popsection\n"                                                                          \
      ".pushsection .data.vessora_deferred_" #tag ",\"aw\",@progbits\n"                       \
      ".p2align 3\n"                                                                           \
      "vessora_slot_" #name ":\n"                                                              \
      "  .quad vessora_bind_" #name "\n"                                                       \
      "  .asciz \"" #name "\"\n"                                                               \
      ".popsection\n");
