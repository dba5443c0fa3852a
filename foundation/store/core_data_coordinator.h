#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/store/core_data_context.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/store/model.h"

namespace vessora {

namespace store {
class Coordinator;
}
namespace system {
class Bundle;
}

class CoreDataCoordinator;

struct CoreDataError {
  enum class Kind {
    find,        // no model file of that name in the bundles asked
    initialize,  // the model file's URL names no model
    load,        // no model can be read from the file, or it cannot describe a store
    store,       // the store file could not be opened or migrated
    unknown,     // anything else while building the coordinator
  };
  Kind kind;
  // The model's name, or for `initialize` and a file's `load` its URL.
  std::string model;
  // For `find`: the bundle given, if any.
  std::optional<std::filesystem::path> bundle;
  // The store's own failure, kept so callers can tell a damaged file apart.
  std::optional<Error> cause;

  std::string description() const;
  friend bool operator==(const CoreDataError& a, const CoreDataError& b) {
    return a.kind == b.kind && a.model == b.model;
  }
};

// The store stack over one file: a private-queue root context that alone
// writes the file, a main-queue context over it, and short-lived private
// child contexts over the main one. Every save goes child, main, root, file.
class CoreDataCoordinator : public std::enable_shared_from_this<CoreDataCoordinator> {
 public:
  using Completion = std::function<void(const Result<std::shared_ptr<CoreDataCoordinator>>&)>;

  // Fails with `load` when the model cannot describe a store.
  static Result<std::shared_ptr<CoreDataCoordinator>> make(store::Model model);
  // From the model file "<modelName>.momd" in the resources of `bundle`,
  // else of the main bundle (`find` when neither has it). A file found in
  // `bundle` that fails is not looked for in the main bundle.
  static Result<std::shared_ptr<CoreDataCoordinator>> make(const std::string& modelName,
                                                           const system::Bundle* bundle);
  // From the model file at `modelURL`, the model named after the file.
  static Result<std::shared_ptr<CoreDataCoordinator>> make(const std::filesystem::path& modelURL);

  // Builds a coordinator and loads its store. Null when the coordinator could
  // not be built (the completion hears why, on the calling thread). Loading
  // in the background reports on the main queue; a synchronous load reports
  // before this returns, and the coordinator is returned even when its store
  // failed to load.
  static std::shared_ptr<CoreDataCoordinator> create(store::Model model, const std::filesystem::path& storeURL,
                                                     bool async, const Completion& completion = {});
  // The same from a model file: by name in a bundle, or at a URL.
  static std::shared_ptr<CoreDataCoordinator> create(const std::string& modelName, const system::Bundle* bundle,
                                                     const std::filesystem::path& storeURL, bool async,
                                                     const Completion& completion = {});
  static std::shared_ptr<CoreDataCoordinator> create(const std::filesystem::path& modelURL,
                                                     const std::filesystem::path& storeURL, bool async,
                                                     const Completion& completion = {});

  // Waits for a save already queued into the file: what was saved before the
  // store goes away is never lost.
  ~CoreDataCoordinator();

  void loadStore(const std::filesystem::path& storeURL, bool async, Completion completion = {});

  const std::string& modelName() const;
  const std::shared_ptr<store::Coordinator>& persistentStoreCoordinator() const { return persistentStoreCoordinator_; }

  // Made on first read and kept.
  const std::shared_ptr<store::Context>& privateManagedObjectContext();
  CoreDataContext& mainContext();
  // A new private-queue context over the main context; nobody else keeps it.
  std::shared_ptr<store::Context> newChildContext();

  // Saves the main context into the root (waiting for the main queue), then
  // queues the root's save into the file. Failures are reported (diagnostics
  // and the save-failure reporter), never returned.
  void save();
  // The same, but returns only once the root's save is in the file: for the
  // few changes that must outlive a crash right after the call. Failures
  // are reported as well, and returned, so a caller can hold back what it
  // would announce.
  Result<Void> saveAndWait();

  // Names the model and the store file, for failure reports.
  std::string description() const;

  // While the file refuses saves (a full disk), the root context holds
  // every change back for the first save that finds room. Of the records of
  // `entity` made meanwhile only the newest `bound` are held; older ones
  // go, and how many went is reported once the file takes a save again.
  // Other entities' changes are held whole.
  void boundHeldBack(std::string entity, std::size_t bound);

  // The file's refusal, for the person to be told of it once a run: present
  // from the first refusal until taken, absent again when the file takes a
  // save before anybody took it.
  std::optional<Error> takeFailureToTell();
  // Called on another thread whenever the file starts refusing saves, so a
  // listener can take the failure then. One listener; a new one replaces it.
  void setFailureListener(std::function<void()> listener);

  // What the last save of a run kept.
  struct LastSave {
    bool saved = false;
    // Held-back records of the bounded entity written, and let go.
    std::size_t kept = 0;
    std::size_t dropped = 0;
  };
  // The last save of a run, after which nothing held back survives. When
  // the file refuses what is held back, `makeRoom` may free room for one
  // more try; then the bounded entity's held-back records go, oldest first,
  // half at a time, until the rest is saved or none of them is left.
  // `dropped` also counts those let go earlier in the run. The file keeps
  // no write-ahead log after it, so the next start reads none back.
  LastSave saveWhatFits(const std::function<bool()>& makeRoom);

 private:
  explicit CoreDataCoordinator(std::shared_ptr<store::Coordinator> coordinator);
  Result<std::shared_ptr<CoreDataCoordinator>> addStore(const std::filesystem::path& storeURL);
  static std::shared_ptr<CoreDataCoordinator> created(Result<std::shared_ptr<CoreDataCoordinator>> made,
                                                      const std::filesystem::path& storeURL, bool async,
                                                      const Completion& completion);
  Result<Void> saveMainContext();
  Result<Void> saveRootAndWait();

  struct FileSaves;

  std::shared_ptr<store::Coordinator> persistentStoreCoordinator_;
  std::once_flag rootOnce_;
  std::shared_ptr<store::Context> privateManagedObjectContext_;
  std::once_flag mainOnce_;
  std::optional<CoreDataContext> mainContext_;
  // Set from a failed save of the main context until one succeeds.
  std::shared_ptr<std::atomic<bool>> mainSaveFailing_ = std::make_shared<std::atomic<bool>>(false);
  // How the root's saves into the file go; shared with its queued saves.
  std::shared_ptr<FileSaves> fileSaves_;
};

}  // namespace vessora
