/*
 * Makes a private, unchangeable copy of an archive in an anonymous memory file and maps it for
 * reading. copyOf and copyOfSealed differ in what they demand of their source, and both end in
 * copyFrom, which copies, counts, seals and maps in that order. The Memory behind it is shared by
 * copies of a SealedArchive, so the descriptor and the mapping last until the last of them goes.
 */
#include "platform/update/sealed_archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/base/descriptor.h"
#include "platform/update/update_error.h"

namespace vessora::update {

// Owns the descriptor and the mapping together. data stays null for an empty archive or when
// mapping failed, and the destructor then has nothing to unmap.
struct SealedArchive::Memory {
  Descriptor sealed;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  ~Memory() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
  }
};

namespace {

UpdateError unreadable(std::string detail) { return {UpdateError::Kind::transferFailed, std::move(detail)}; }
UpdateError notAnnounced() { return {UpdateError::Kind::lengthMismatch, "the archive is not the announced length"}; }

// All three are needed: without the shrink seal the file could be cut under a reader, and without
// the grow seal it could be lengthened after it was measured.
constexpr int kSealedAgainstChange = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

}  // namespace

// Reads `source` from its start (positioned reads, so a descriptor shared
// with another process keeps its offset) into memory of this process, then
// seals it. Reads to the end, not to the measured length: a file that grows
// or shrinks while it is copied is not the one that was measured.
Result<SealedArchive> SealedArchive::copyFrom(int source, std::uint64_t length) {
  Descriptor sealed(::memfd_create("update-archive", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!sealed.valid()) return unreadable("no memory for the archive");
  std::array<char, 1 << 16> buffer;
  std::uint64_t copied = 0;
  for (;;) {
    // The count of bytes copied so far doubles as the read position, so a short read simply
    // continues where it stopped.
    const ssize_t read = ::pread(source, buffer.data(), buffer.size(), static_cast<off_t>(copied));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return unreadable("the archive cannot be read");
    if (read == 0) break;
    copied += static_cast<std::uint64_t>(read);
    // Checked before the write, so an oversized source stops early. With a length of 100000, reads
    // of 65536 and 34464 bytes pass, and one byte more makes 100001 and is refused.
    if (copied > length) return notAnnounced();
    if (!writeAll(sealed.get(), std::string_view(buffer.data(), static_cast<std::size_t>(read)))) {
      return unreadable("the archive cannot be copied");
    }
  }
  if (copied != length) return notAnnounced();
  // F_SEAL_SEAL also closes the set of seals. The seals go on after the last write, since
  // F_SEAL_WRITE would make later writes fail.
  if (::fcntl(sealed.get(), F_ADD_SEALS, kSealedAgainstChange | F_SEAL_SEAL) != 0) {
    return unreadable("the archive's copy cannot be sealed");
  }
  auto memory = std::make_shared<Memory>();
  memory->size = static_cast<std::size_t>(length);
  // mmap refuses a length of zero, so an empty archive keeps a null pointer and size 0.
  if (memory->size > 0) {
    void* address = ::mmap(nullptr, memory->size, PROT_READ, MAP_PRIVATE, sealed.get(), 0);
    if (address == MAP_FAILED) return unreadable("the archive's copy cannot be mapped");
    memory->data = static_cast<const unsigned char*>(address);
  }
  memory->sealed = std::move(sealed);
  return SealedArchive(std::move(memory));
}

Result<SealedArchive> SealedArchive::copyOf(const std::filesystem::path& file, std::uint64_t length) {
  const Descriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!source.valid()) return unreadable("the archive cannot be opened");
  struct stat status {};
  // The type and size are taken from the open descriptor, so they belong to the file that will be
  // read even if the path is replaced meanwhile.
  if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) return unreadable("the archive is no file");
  if (static_cast<std::uint64_t>(status.st_size) != length) return notAnnounced();
  return copyFrom(source.get(), length);
}

Result<SealedArchive> SealedArchive::copyOfSealed(int descriptor, std::uint64_t maximum) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return unreadable("the archive is no file");
  // Without the seals its owner could still change it while it is copied.
  const int seals = ::fcntl(descriptor, F_GET_SEALS);
  // F_GET_SEALS fails on a descriptor that does not support seals, which gives -1. A partial set
  // fails as well: write and grow without shrink does not equal the full mask.
  if (seals < 0 || (seals & kSealedAgainstChange) != kSealedAgainstChange) {
    return unreadable("the archive handed over is not sealed");
  }
  const auto length = static_cast<std::uint64_t>(status.st_size);
  if (length == 0 || length > maximum) return notAnnounced();
  return copyFrom(descriptor, length);
}

// The archive keeps ownership, so callers must not close it. The offset is not reset after
// copyFrom's writes; a receiver should read by position, as copyOfSealed does.
int SealedArchive::descriptor() const { return memory_->sealed.get(); }

const unsigned char* SealedArchive::data() const { return memory_->data; }
std::size_t SealedArchive::size() const { return memory_->size; }

}  // namespace vessora::update
