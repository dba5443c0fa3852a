/*
 * Loads libarchive at run time and fills a table with the addresses of its functions.
 * archiveLibrary() runs load() on its first call and hands out the same pointer from then on. The
 * table is either fully bound or not given out at all, so callers check one pointer and not each
 * function.
 */
#include "platform/update/archive_library.h"

#include <dlfcn.h>

#include "platform/base/loaded_symbol.h"

namespace vessora::update {
namespace {

// The soname has stayed the same for every 3.x release, whose interface the
// header above describes.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000);
// The number belongs to the library's binary interface and must match the headers the function
// types come from.
constexpr const char* kSoname = "libarchive.so.13";

const ArchiveLibrary* load() {
  // Local: its symbols stay out of the global scope later loads search.
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  // Static, because the returned pointer has to stay valid after this function ends.
  static ArchiveLibrary library;
// The field's name doubles as the symbol's name, so a field added to the table needs its own line
// here or it stays null.
#define VESSORA_BIND(name) bindLoadedSymbol(handle, #name, library.name)
  const bool bound = VESSORA_BIND(archive_read_new) && VESSORA_BIND(archive_read_free) &&
                     VESSORA_BIND(archive_read_support_filter_all) && VESSORA_BIND(archive_read_support_format_tar) &&
                     VESSORA_BIND(archive_read_support_format_zip) && VESSORA_BIND(archive_read_open_memory) &&
                     VESSORA_BIND(archive_read_next_header) && VESSORA_BIND(archive_read_data_block) &&
                     VESSORA_BIND(archive_write_disk_new) && VESSORA_BIND(archive_write_disk_set_options) &&
                     VESSORA_BIND(archive_write_header) && VESSORA_BIND(archive_write_data_block) &&
                     VESSORA_BIND(archive_write_finish_entry) && VESSORA_BIND(archive_write_close) &&
                     VESSORA_BIND(archive_write_free) && VESSORA_BIND(archive_error_string) &&
                     VESSORA_BIND(archive_entry_pathname) && VESSORA_BIND(archive_entry_set_pathname) &&
                     VESSORA_BIND(archive_entry_filetype) && VESSORA_BIND(archive_entry_hardlink) &&
                     VESSORA_BIND(archive_entry_symlink) && VESSORA_BIND(archive_entry_perm) &&
                     VESSORA_BIND(archive_entry_set_perm) && VESSORA_BIND(archive_entry_set_uid) &&
                     VESSORA_BIND(archive_entry_set_gid);
#undef VESSORA_BIND
  // On success the handle stays open on purpose: closing it could unmap the code the table points
  // to.
  if (!bound) {
    ::dlclose(handle);
    return nullptr;
  }
  return &library;
}

}  // namespace

const ArchiveLibrary* archiveLibrary() {
  // Initialisation of a local static runs once even with several threads. A failed load is
  // remembered as well, so it is not tried again in this process.
  static const ArchiveLibrary* const loaded = load();
  return loaded;
}

}  // namespace vessora::update
