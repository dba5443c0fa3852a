#pragma once

#include <memory>
#include <string>

#include "platform/base/result.h"

struct nft_ctx;

namespace vessora::pf {

struct NftablesError {
  std::string message;
  std::string description() const { return message; }
};

// A libnftables context of our own: commands run as one transaction, the
// library's output and errors collected instead of printed.
class Nftables {
 public:
  Nftables();
  ~Nftables();
  Nftables(const Nftables&) = delete;
  Nftables& operator=(const Nftables&) = delete;

  // Runs `commands` as one batch; with `dryRun` the kernel checks them and
  // changes nothing. The output (JSON where `json`) on success.
  Result<std::string> run(const std::string& commands, bool dryRun = false, bool json = false);

  // From now on a context leaves its socket's last close to a process of
  // its own (socket_heir.h), made as the first context is, before the
  // library is loaded, and holding the sockets until this program ends: for
  // a program that ends after its one command, and whose end its caller
  // waits for. Any close of such a socket waits while a change of the last
  // few milliseconds is being freed, not only the close of the socket that
  // made it.
  static void closeSocketsApart();

 private:
  nft_ctx* context_ = nullptr;
};

}  // namespace vessora::pf
