#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace vessora::update {

// The libarchive calls the unpacker makes, bound the first time an archive is
// unpacked. Linked into the program, libarchive and the libraries only it
// needs (XML, the Unicode tables, ACLs, bzip2) were mapped and relocated at
// each start for an update that is installed once in a long while.
struct ArchiveLibrary {
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_filter_all) archive_read_support_filter_all;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_support_format_zip) archive_read_support_format_zip;
  decltype(&::archive_read_open_memory) archive_read_open_memory;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_data_block) archive_read_data_block;
  decltype(&::archive_write_disk_new) archive_write_disk_new;
  decltype(&::archive_write_disk_set_options) archive_write_disk_set_options;
  decltype(&::archive_write_header) archive_write_header;
  decltype(&::archive_write_data_block) archive_write_data_block;
  decltype(&::archive_write_finish_entry) archive_write_finish_entry;
  decltype(&::archive_write_close) archive_write_close;
  decltype(&::archive_write_free) archive_write_free;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_set_pathname) archive_entry_set_pathname;
  decltype(&::archive_entry_filetype) archive_entry_filetype;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_symlink) archive_entry_symlink;
  decltype(&::archive_entry_perm) archive_entry_perm;
  decltype(&::archive_entry_set_perm) archive_entry_set_perm;
  decltype(&::archive_entry_set_uid) archive_entry_set_uid;
  decltype(&::archive_entry_set_gid) archive_entry_set_gid;
};

// The calls, loaded once and kept for the life of the process; nothing when
// the library or one of its calls is missing.
const ArchiveLibrary* archiveLibrary();

}  // namespace vessora::update
