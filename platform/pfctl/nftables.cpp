#include "platform/pfctl/nftables.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nftables/libnftables.h>

#include "platform/base/loaded_symbol.h"
#include "platform/pfctl/socket_heir.h"

namespace vessora::pf {

namespace {

// The library and the five it needs are loaded only by the commands that
// change or list the filter: the status query reads the kernel directly.
constexpr const char* kSoname = "libnftables.so.1";

struct Library {
  decltype(&::nft_ctx_new) nft_ctx_new;
  decltype(&::nft_ctx_free) nft_ctx_free;
  decltype(&::nft_ctx_buffer_output) nft_ctx_buffer_output;
  decltype(&::nft_ctx_buffer_error) nft_ctx_buffer_error;
  decltype(&::nft_ctx_set_dry_run) nft_ctx_set_dry_run;
  decltype(&::nft_ctx_output_set_flags) nft_ctx_output_set_flags;
  decltype(&::nft_run_cmd_from_buffer) nft_run_cmd_from_buffer;
  decltype(&::nft_ctx_get_output_buffer) nft_ctx_get_output_buffer;
  decltype(&::nft_ctx_get_error_buffer) nft_ctx_get_error_buffer;
};

const Library* load() {
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static Library library;
#define VESSORA_BIND(name) bindLoadedSymbol(handle, #name, library.name)
  const bool bound = VESSORA_BIND(nft_ctx_new) && VESSORA_BIND(nft_ctx_free) && VESSORA_BIND(nft_ctx_buffer_output) &&
                     VESSORA_BIND(nft_ctx_buffer_error) && VESSORA_BIND(nft_ctx_set_dry_run) &&
                     VESSORA_BIND(nft_ctx_output_set_flags) && VESSORA_BIND(nft_run_cmd_from_buffer) &&
                     VESSORA_BIND(nft_ctx_get_output_buffer) && VESSORA_BIND(nft_ctx_get_error_buffer);
#undef VESSORA_BIND
  if (!bound) {
    ::dlclose(handle);
    return nullptr;
  }
  return &library;
}

bool closeApart = false;

SocketHeir& heir() {
  static SocketHeir standing;
  return standing;
}

// What one change of the filter takes of the heap, about: the library's
// caches and its parse of our script.
constexpr std::size_t kHeapForAChange = 2 * 1024 * 1024;

// Faults the heap's pages in with one call before the library first
// touches them page by page: a fault costs the same for each page, and
// hundreds were a good part of a change's time. The pages stay in the heap
// for the library (main.cpp keeps the allocator from handing them back).
void prepareHeap() {
  static const bool prepared = [] {
    void* block = std::malloc(kHeapForAChange);
    if (!block) return false;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + kHeapForAChange) & ~(page - 1);
    // Older kernels know no such advice: the pages then fault in one by one.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    std::free(block);
    return true;
  }();
  (void)prepared;
}

const Library* library() {
  static const Library* const loaded = load();
  return loaded;
}

}  // namespace

Nftables::Nftables() {
  // Before the library and the heap grow this process.
  if (closeApart && !heir().exists()) heir() = SocketHeir::standBy();
  prepareHeap();
  const Library* nft = library();
  if (!nft) return;
  context_ = nft->nft_ctx_new(NFT_CTX_DEFAULT);
  nft->nft_ctx_buffer_output(context_);
  nft->nft_ctx_buffer_error(context_);
}

void Nftables::closeSocketsApart() { closeApart = true; }

Nftables::~Nftables() {
  if (!context_) return;
  // The heir's copies outlive ours.
  heir().adopt();
  library()->nft_ctx_free(context_);
}

Result<std::string> Nftables::run(const std::string& commands, bool dryRun, bool json) {
  const Library* nft = library();
  if (!context_) return NftablesError{std::string("cannot load ") + kSoname};
  nft->nft_ctx_set_dry_run(context_, dryRun);
  nft->nft_ctx_output_set_flags(context_, json ? NFT_CTX_OUTPUT_JSON : 0);
  const int status = nft->nft_run_cmd_from_buffer(context_, commands.c_str());
  std::string output = nft->nft_ctx_get_output_buffer(context_);
  std::string error = nft->nft_ctx_get_error_buffer(context_);
  if (status != 0) return NftablesError{error.empty() ? "nftables refused the change" : error};
  return output;
}

}  // namespace vessora::pf
