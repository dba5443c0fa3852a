#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace vessora::update {

struct DownloadOptions {
  // Trust the authorities in this PEM file instead of the system's.
  std::optional<std::string> caFile;
  // Fail once the answer would pass this many bytes.
  std::uint64_t maximumLength = 0;
  // Seconds without a byte before the transfer fails.
  long stallSeconds = 30;
};

// Blocking HTTPS transfers for the updater, on the caller's thread. Nothing
// but HTTPS is ever spoken: the first address and every redirect must be
// HTTPS, the certificate and the host name are checked, and only a 200 answer
// counts.
Result<std::string> fetchHttps(const std::string& url, const DownloadOptions& options);
// Writes the answer to `file` (created new, mode 0600); the file is removed
// again when the transfer fails. Returns the number of bytes written.
Result<std::uint64_t> downloadHttps(const std::string& url, const std::filesystem::path& file,
                                    const DownloadOptions& options);

}  // namespace vessora::update
