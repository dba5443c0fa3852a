#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "helpers/hive/open_vpn_record.h"
#include "platform/base/descriptor.h"
#include "platform/base/result.h"

namespace vessora::hive {

enum class HiveFolderError {
  // The parent is not a real folder that only root can rename entries in.
  unsafeParent,
  cannotCreate,
};
std::string describe(HiveFolderError error);

// The hive's own folder: root-owned, 0700, with a fresh name. Root's tools
// read files by path, so everything they are given lives here, where no
// caller can swap, link or rewrite it between our check and their read.
class HiveFolder : public std::enable_shared_from_this<HiveFolder> {
 public:
  // A file kept in the folder; removed when the last holder lets go.
  class Copy {
   public:
    Copy(std::shared_ptr<const HiveFolder> folder, std::string name);
    ~Copy();
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    std::filesystem::path path() const { return folder_->path() / name_; }

   private:
    std::shared_ptr<const HiveFolder> folder_;
    std::string name_;
  };

  // Makes the folder inside `parent`, which must be an absolute path whose
  // every folder is owned by root and writable by others only when sticky.
  // The folders of earlier runs still there (a killed hive removes nothing)
  // are removed first; a running hive's folder is locked and stays.
  static Result<std::shared_ptr<HiveFolder>> make(const std::filesystem::path& parent);
  // Removes the folder with whatever is still in it.
  ~HiveFolder();
  HiveFolder(const HiveFolder&) = delete;
  HiveFolder& operator=(const HiveFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A new 0600 file holding `content`; none when it cannot be written.
  std::shared_ptr<const Copy> keep(std::string_view content) const;

 private:
  HiveFolder(std::filesystem::path path, Descriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  Descriptor fd_;
};

// The processes an earlier hive started (see startedByAnEarlierHive, with
// `programs`) with a file of that hive's folder in `parent` among their
// arguments (a folder gone, or one no running hive holds): what a killed
// hive's children run on, noted or not.
std::vector<ProcessStart> processesOnEarlierFolders(const std::filesystem::path& parent,
                                                    const std::vector<std::filesystem::path>& programs);

}  // namespace vessora::hive
