/*
 * Unpacks an update archive from memory into a folder, accepting only entries that belong to one
 * named bundle. unpackArchive() sets up a libarchive reader and a disk writer and passes both to
 * unpackEntries(), which checks an entry's path, type and link target before it writes that entry.
 * The first problem ends the unpacking, and what was written by then is removed again.
 */
#include "platform/update/archive_unpacker.h"

#include <memory>
#include <vector>

#include "platform/update/archive_library.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/update_error.h"

namespace vessora::update {
namespace {

UpdateError badArchive(std::string detail) { return {UpdateError::Kind::badArchive, std::move(detail)}; }

// The entry's path split into its parts, "." parts dropped; nothing when it
// is absolute or steps up.
std::optional<std::vector<std::string>> partsOf(std::string_view path) {
  // An empty path gives nothing, while "." gives an empty list; the caller has to refuse both.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const auto part = path.substr(start, slash - start);
    // Refused wherever it stands, even in "App/../App/x", which would end up inside.
    if (part == "..") return std::nullopt;
    // Empty parts come from doubled or trailing slashes: "App//lib/" becomes "App", "lib".
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// Whether a symbolic link at `linkParts` pointing to `target` stays inside
// the bundle folder (the first part).
bool linkStaysInside(const std::vector<std::string>& linkParts, std::string_view target) {
  // `linkParts` must not be empty, since its last part is cut off below.
  if (target.empty() || target.front() == '/') return false;
  // The folder the link sits in.
  std::vector<std::string> where(linkParts.begin(), linkParts.end() - 1);
  std::size_t start = 0;
  while (start <= target.size()) {
    auto slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const auto part = target.substr(start, slash - start);
    if (part == "..") {
      // Only the bundle folder is left, so one more step up would leave it. For a link at
      // App/lib/x, "../bin/y" goes from App/lib to App and on to App/bin/y; "../../y" is refused
      // at its second step.
      if (where.size() <= 1) return false;
      where.pop_back();
    } else if (!part.empty() && part != ".") {
      where.emplace_back(part);
    }
    start = slash + 1;
  }
  return !where.empty();
}

// Carries the table because the function that frees the handle is known only at run time.
// unique_ptr does not call a deleter for a null handle.
struct ReaderDeleter {
  const ArchiveLibrary* library;
  void operator()(archive* a) const { library->archive_read_free(a); }
};
struct WriterDeleter {
  const ArchiveLibrary* library;
  void operator()(archive* a) const { library->archive_write_free(a); }
};

Result<Void> unpackEntries(const ArchiveLibrary& lib, archive* reader, archive* writer,
                           const std::filesystem::path& destination, const std::string& bundleName) {
  // The entry belongs to the reader, which reuses it for the next header, so nothing here frees it
  // or keeps it beyond one round.
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = lib.archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return Void{};
    // Warnings count as failures too, since anything but ARCHIVE_OK ends the unpacking.
    if (status != ARCHIVE_OK) {
      return badArchive(lib.archive_error_string(reader) ? lib.archive_error_string(reader) : "");
    }
    const char* name = lib.archive_entry_pathname(entry);
    const auto parts = partsOf(name ? name : "");
    // partsOf() has dropped "." parts, so "./App/x" passes for the bundle "App", while a bare "./"
    // entry has no parts left and fails the archive.
    if (!parts || parts->empty() || (*parts)[0] != bundleName) return badArchive("an entry lies outside the bundle");
    const auto type = lib.archive_entry_filetype(entry);
    // A hard link names another path as its target, which the path check above has not looked at.
    if (lib.archive_entry_hardlink(entry)) return badArchive("hard links are not unpacked");
    if (type == AE_IFLNK) {
      const char* target = lib.archive_entry_symlink(entry);
      if (!target || !linkStaysInside(*parts, target)) return badArchive("a link leads out of the bundle");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return badArchive("an entry is neither a file, a folder nor a link");
    }
    // Built from the checked parts and not from the archive's own text, so the path that is
    // written is the one that was checked.
    std::filesystem::path target = destination;
    for (const auto& part : *parts) target /= part;
    lib.archive_entry_set_pathname(entry, target.c_str());
    // Drops write permission for group and others along with the setuid, setgid and sticky bits:
    // 0777 and 04755 both become 0755, 0644 stays.
    lib.archive_entry_set_perm(entry, lib.archive_entry_perm(entry) & 0755);
    lib.archive_entry_set_uid(entry, 0);
    lib.archive_entry_set_gid(entry, 0);
    if (lib.archive_write_header(writer, entry) != ARCHIVE_OK) {
      return badArchive(lib.archive_error_string(writer) ? lib.archive_error_string(writer) : "cannot write an entry");
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int read = lib.archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) return badArchive("a file's data cannot be read");
        // Blocks carry their own offset, which lets sparse files keep their gaps.
        if (lib.archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
          return badArchive("a file's data cannot be written");
        }
      }
    }
    if (lib.archive_write_finish_entry(writer) != ARCHIVE_OK) return badArchive("an entry cannot be finished");
  }
}

}  // namespace

// `destination` should hold nothing worth keeping, because a failure during unpacking deletes its
// whole content, not just what came from the archive.
Result<Void> unpackArchive(const SealedArchive& sealed, const std::filesystem::path& destination,
                           const std::string& bundleName) {
  const ArchiveLibrary* library = archiveLibrary();
  if (!library) return badArchive("libarchive cannot be loaded");
  const ArchiveLibrary& lib = *library;
  std::unique_ptr<archive, ReaderDeleter> reader(lib.archive_read_new(), ReaderDeleter{library});
  std::unique_ptr<archive, WriterDeleter> writer(lib.archive_write_disk_new(), WriterDeleter{library});
  if (!reader || !writer) return badArchive("no archive handles");
  lib.archive_read_support_filter_all(reader.get());
  lib.archive_read_support_format_tar(reader.get());
  lib.archive_read_support_format_zip(reader.get());
  // Our own checks above keep entries inside; these refuse anything that
  // would still pass through a link on the way.
  lib.archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_PERM |
                                                       ARCHIVE_EXTRACT_NO_OVERWRITE);
  Result<Void> done = Void{};
  // The reader works on the sealed bytes in place, so `sealed` has to outlive it.
  if (lib.archive_read_open_memory(reader.get(), sealed.data(), sealed.size()) != ARCHIVE_OK) {
    done = badArchive("the archive cannot be opened");
  } else {
    done = unpackEntries(lib, reader.get(), writer.get(), destination, bundleName);
  }
  // libarchive puts off some work on folders, such as their final times and permissions, until
  // close, so its result decides about success too.
  if (done.isSuccess() && lib.archive_write_close(writer.get()) != ARCHIVE_OK) {
    done = badArchive("cannot finish writing");
  }
  if (done.isFailure()) {
    // Errors while cleaning up are dropped so that the caller gets the reason the unpacking
    // failed. remove_all deletes a symbolic link itself and does not follow it.
    std::error_code ignored;
    for (const auto& child : std::filesystem::directory_iterator(destination, ignored)) {
      std::filesystem::remove_all(child.path(), ignored);
    }
  }
  return done;
}

}  // namespace vessora::update
