#include "platform/pfctl/nftables.h"

#include <nftables/libnftables.h>

namespace vessora::pf {

Nftables::Nftables() : context_(nft_ctx_new(NFT_CTX_DEFAULT)) {
  nft_ctx_buffer_output(context_);
  nft_ctx_buffer_error(context_);
}

Nftables::~Nftables() { nft_ctx_free(context_); }

Result<std::string> Nftables::run(const std::string& commands, bool dryRun, bool json) {
  nft_ctx_set_dry_run(context_, dryRun);
  nft_ctx_output_set_flags(context_, json ? NFT_CTX_OUTPUT_JSON : 0);
  const int status = nft_run_cmd_from_buffer(context_, commands.c_str());
  std::string output = nft_ctx_get_output_buffer(context_);
  std::string error = nft_ctx_get_error_buffer(context_);
  if (status != 0) return NftablesError{error.empty() ? "nftables refused the change" : error};
  return output;
}

}  // namespace vessora::pf
