#include "platform/update/sealed_archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/base/descriptor.h"
#include "platform/update/update_error.h"

namespace vessora::update {

struct SealedArchive::Memory {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  ~Memory() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
  }
};

namespace {

UpdateError unreadable(std::string detail) { return {UpdateError::Kind::transferFailed, std::move(detail)}; }
UpdateError notAnnounced() { return {UpdateError::Kind::lengthMismatch, "the archive is not the announced length"}; }

}  // namespace

Result<SealedArchive> SealedArchive::copyOf(const std::filesystem::path& file, std::uint64_t length) {
  const Descriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!source.valid()) return unreadable("the archive cannot be opened");
  struct stat status {};
  if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) return unreadable("the archive is no file");
  if (static_cast<std::uint64_t>(status.st_size) != length) return notAnnounced();

  const Descriptor sealed(::memfd_create("update-archive", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!sealed.valid()) return unreadable("no memory for the archive");
  const int copy = sealed.get();
  // Read to the end, not to the measured length: a file that grows or
  // shrinks while it is copied is not the one that was measured.
  std::array<char, 1 << 16> buffer;
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t read = ::read(source.get(), buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return unreadable("the archive cannot be read");
    if (read == 0) break;
    copied += static_cast<std::uint64_t>(read);
    if (copied > length) return notAnnounced();
    if (!writeAll(copy, std::string_view(buffer.data(), static_cast<std::size_t>(read)))) {
      return unreadable("the archive cannot be copied");
    }
  }
  if (copied != length) return notAnnounced();
  if (::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return unreadable("the archive's copy cannot be sealed");
  }
  auto memory = std::make_shared<Memory>();
  memory->size = static_cast<std::size_t>(length);
  if (memory->size > 0) {
    void* address = ::mmap(nullptr, memory->size, PROT_READ, MAP_PRIVATE, copy, 0);
    if (address == MAP_FAILED) return unreadable("the archive's copy cannot be mapped");
    memory->data = static_cast<const unsigned char*>(address);
  }
  return SealedArchive(std::move(memory));
}

const unsigned char* SealedArchive::data() const { return memory_->data; }
std::size_t SealedArchive::size() const { return memory_->size; }

}  // namespace vessora::update
