// Property lists reach us from files on disk and from the section a helper
// executable carries: each reader must take any bytes without a sanitizer
// report. The bytes go to a file for the readers that take one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "helpers/daemon/embedded_info.h"
#include "platform/system/helper_versions.h"
#include "platform/system/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vessora-plist-fuzz-" + std::to_string(::getpid()));
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  (void)vessora::system::readPlistDictionary(file);
  (void)vessora::system::readHelperVersions(file);
  (void)vessora::helpers::plistString(bytes, "CFBundleIdentifier");
  return 0;
}
