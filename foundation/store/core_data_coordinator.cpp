/*
 * Builds the store stack from a model, opens its file and carries changes from the main context
 * through the root into that file. The contexts are made on first use, the root before the main
 * one that sits on it. The root's saves share one state block, which follows a streak of refused
 * saves: what was dropped, which error is still to be told, and who listens. Failures are told
 * from a global queue, so the saving queue never waits for its own report. The last save of a run
 * gives up records step by step until the rest fits.
 */
#include "foundation/store/core_data_coordinator.h"

#include <atomic>
#include <utility>

#include "foundation/store/application_model.h"
#include "platform/base/diagnostics.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/model_file.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

// Gives for example "Vessora store without a file" when no store was opened, as after a failed
// load.
std::string describe(const store::Coordinator& store) {
  const auto file = store.storeFile();
  return store.model().name + " store " + (file ? "at " + file->string() : "without a file");
}

constexpr const char* kMainFailure = "Unable to Save Changes of Main Managed Object Context";
constexpr const char* kRootFailure = "Unable to Save Changes of Private Managed Object Context";

// A failed save is told from another thread, never from the queue that
// failed: the report's sinks write into this same store and wait for its
// queues, while a caller of `saveAndWait` may hold the main queue waiting
// for this one. The record of the failure stays in the contexts and
// reaches the file with the first save that finds room. While the store
// keeps failing, the failure is told once: each report would itself make a
// record that fails to save. `began` hears the first failure of a streak,
// on the telling thread.
Result<Void> saveOrReport(store::Context& context, const char* failureLine, const store::Coordinator& store,
                          std::atomic<bool>& failing, std::function<void(const Error&)> began = {}) {
  // Having nothing to save counts as success but leaves `failing` as it is, so an empty save does
  // not end a streak of failures.
  if (!context.hasChanges()) return Void{};
  auto saved = context.save();
  if (saved) {
    failing.store(false);
    return saved;
  }
  // The exchange returns the old value: the first failure of a streak sees false and reports, the
  // following ones see true and stay silent until a save succeeds.
  if (!failing.exchange(true)) {
    // The text and the error are copied before the block is queued, since the context and the
    // store are plain references that may be gone when it runs.
    dispatch::Queue::global().async(
        [text = std::string(failureLine) + ": " + saved.error().description() + ", " + describe(store),
         error = saved.error(), began = std::move(began)] {
          diagnostics::report(diagnostics::Level::error, "store", text);
          reportSaveFailure(error);
          if (began) began(error);
        });
  }
  return saved;
}

}  // namespace

// Held by shared pointer apart from the coordinator, because a report queued by a failed save may
// still call `began` after the coordinator is gone. The mutex guards everything except `failing`,
// which saveOrReport flips atomically.
struct CoreDataCoordinator::FileSaves {
  std::atomic<bool> failing{false};
  Mutex mutex;
  // Empty until a bound is set; nothing is dropped on a failed save before that.
  std::string heldBackEntity VESSORA_GUARDED_BY(mutex);
  std::size_t heldBackBound VESSORA_GUARDED_BY(mutex) = 0;
  // Held-back records let go since the file last took a save.
  std::size_t dropped VESSORA_GUARDED_BY(mutex) = 0;
  // Set once a caller has taken a failure and not cleared again, so one coordinator hands out at
  // most one.
  bool told VESSORA_GUARDED_BY(mutex) = false;
  std::optional<Error> untold VESSORA_GUARDED_BY(mutex);
  std::function<void()> listener VESSORA_GUARDED_BY(mutex);

  // Runs on the root's queue.
  static Result<Void> save(const std::shared_ptr<FileSaves>& saves, store::Context& root,
                           const store::Coordinator& store) {
    // Read before the save, which clears the flag on success. Only a change from failing to not
    // failing is a recovery; a save without changes also succeeds but leaves the flag set.
    const bool wasFailing = saves->failing.load();
    auto saved = saveOrReport(root, kRootFailure, store, saves->failing,
                              [saves](const Error& error) { saves->began(error); });
    if (!saved) {
      saves->holdBack(root);
    } else if (wasFailing && !saves->failing.load()) {
      saves->recovered();
    }
    return saved;
  }

  // Runs after each refused save, so the backlog is trimmed again as it grows. With a bound of 100
  // and 130 unsaved records, the 30 oldest go and `dropped` rises by 30.
  void holdBack(store::Context& root) {
    MutexLock lock(mutex);
    if (!heldBackEntity.empty()) dropped += root.discardOldestUnsavedInserts(heldBackEntity, heldBackBound);
  }

  void recovered() {
    std::size_t went = 0;
    std::string entity;
    {
      MutexLock lock(mutex);
      // Taking the count and zeroing it in one step lets the next streak start from zero and
      // reports each dropped record once.
      went = std::exchange(dropped, 0);
      entity = heldBackEntity;
      // Nothing to tell any more: the store saves again.
      if (!told) untold.reset();
    }
    if (went == 0) return;
    // Told like a failure, from another thread: the line becomes a record
    // of this same store.
    dispatch::Queue::global().async([text = "Dropped the " + std::to_string(went) + " oldest " + entity +
                                            " records held back while the store could not save"] {
      diagnostics::report(diagnostics::Level::warning, "store", text);
    });
  }

  // Runs on the global queue, so the file may already accept saves again by the time the listener
  // hears of the refusal.
  void began(const Error& error) {
    std::function<void()> heard;
    {
      MutexLock lock(mutex);
      // Keeps the earliest error that is still untold; later ones do not replace it.
      if (!told && !untold) untold = error;
      heard = listener;
    }
    // Called with the mutex released, because the listener is expected to call takeFailureToTell,
    // which locks the same mutex.
    if (heard) heard();
  }
};

std::string CoreDataError::description() const {
  // Indexed by the value of Kind, so the order must match the enum. A missing model file reads
  // like "find(model: Vessora)", with the bundle and the cause added when present.
  static constexpr const char* kNames[] = {"find", "initialize", "load", "store", "unknown"};
  std::string text = std::string(kNames[static_cast<int>(kind)]) + "(model: " + model;
  if (bundle) text += ", bundle: " + bundle->string();
  text += ")";
  if (cause) text += ": " + cause->description();
  return text;
}

CoreDataCoordinator::CoreDataCoordinator(std::shared_ptr<store::Coordinator> coordinator)
    : persistentStoreCoordinator_(std::move(coordinator)), fileSaves_(std::make_shared<FileSaves>()) {}

CoreDataCoordinator::~CoreDataCoordinator() {
  // The empty block runs behind whatever the root's queue already holds, so returning from it
  // means the queued saves are done. The member is read directly, since the accessor would create
  // a root just to wait for it.
  if (privateManagedObjectContext_) privateManagedObjectContext_->performAndWait([] {});
}

Result<std::shared_ptr<CoreDataCoordinator>> CoreDataCoordinator::make(store::Model model) {
  // Copied first because the model is moved away before the error may need its name.
  std::string name = model.name;
  auto coordinator = store::Coordinator::make(std::move(model));
  if (!coordinator) return CoreDataError{CoreDataError::Kind::load, std::move(name), std::nullopt, coordinator.error()};
  return std::shared_ptr<CoreDataCoordinator>(new CoreDataCoordinator(std::move(coordinator.value())));
}

Result<std::shared_ptr<CoreDataCoordinator>> CoreDataCoordinator::make(const std::string& modelName,
                                                                      const system::Bundle* bundle) {
  const auto fileName = modelName + ".momd";
  if (bundle) {
    if (const auto url = bundle->resourcesPath() / fileName; std::filesystem::is_regular_file(url)) return make(url);
  }
  if (const auto url = system::Bundle::main()->resourcesPath() / fileName; std::filesystem::is_regular_file(url)) {
    return make(url);
  }
  return CoreDataError{CoreDataError::Kind::find, modelName,
                       bundle ? std::optional(bundle->bundlePath()) : std::nullopt};
}

Result<std::shared_ptr<CoreDataCoordinator>> CoreDataCoordinator::make(const std::filesystem::path& modelURL) {
  // An empty path or one ending in a slash, such as "models/", has no stem and so gives no model
  // name.
  if (modelURL.stem().empty()) return CoreDataError{CoreDataError::Kind::initialize, modelURL.string()};
  auto model = store::readModel(modelURL);
  if (!model) return CoreDataError{CoreDataError::Kind::load, modelURL.string(), std::nullopt, model.error()};
  auto read = std::move(model).value();
  // The classes must be bound before the model is moved into the coordinator.
  bindEntityClasses(read);
  return make(std::move(read));
}

// Common end of the three `create` overloads. A build failure that is not a CoreDataError is
// wrapped as `unknown` with the original kept as its cause, so the completion gets a CoreDataError
// for every build failure.
std::shared_ptr<CoreDataCoordinator> CoreDataCoordinator::created(Result<std::shared_ptr<CoreDataCoordinator>> made,
                                                                  const std::filesystem::path& storeURL, bool async,
                                                                  const Completion& completion) {
  if (!made) {
    if (completion) {
      completion(made.error().is<CoreDataError>() ? made.error()
                                                  : Error(CoreDataError{CoreDataError::Kind::unknown, {}, std::nullopt,
                                                                        made.error()}));
    }
    return nullptr;
  }
  made.value()->loadStore(storeURL, async, completion);
  return made.value();
}

std::shared_ptr<CoreDataCoordinator> CoreDataCoordinator::create(store::Model model,
                                                                 const std::filesystem::path& storeURL, bool async,
                                                                 const Completion& completion) {
  return created(make(std::move(model)), storeURL, async, completion);
}

std::shared_ptr<CoreDataCoordinator> CoreDataCoordinator::create(const std::string& modelName,
                                                                 const system::Bundle* bundle,
                                                                 const std::filesystem::path& storeURL, bool async,
                                                                 const Completion& completion) {
  return created(make(modelName, bundle), storeURL, async, completion);
}

std::shared_ptr<CoreDataCoordinator> CoreDataCoordinator::create(const std::filesystem::path& modelURL,
                                                                 const std::filesystem::path& storeURL, bool async,
                                                                 const Completion& completion) {
  return created(make(modelURL), storeURL, async, completion);
}

const std::string& CoreDataCoordinator::modelName() const { return persistentStoreCoordinator_->model().name; }

Result<std::shared_ptr<CoreDataCoordinator>> CoreDataCoordinator::addStore(const std::filesystem::path& storeURL) {
  if (auto added = persistentStoreCoordinator_->addStore(storeURL); !added) {
    return CoreDataError{CoreDataError::Kind::store, modelName(), std::nullopt, added.error()};
  }
  // Needs a shared owner, which `make` ensures by being the way instances are built.
  return shared_from_this();
}

void CoreDataCoordinator::loadStore(const std::filesystem::path& storeURL, bool async, Completion completion) {
  if (!async) {
    auto outcome = addStore(storeURL);
    if (completion) completion(outcome);
    return;
  }
  // The block holds the coordinator, so it lives until the load is over even if the caller drops
  // it; the outcome then carries it on to the main queue.
  dispatch::Queue::global().async([self = shared_from_this(), storeURL, completion = std::move(completion)] {
    auto outcome = self->addStore(storeURL);
    dispatch::Queue::main().async([outcome = std::move(outcome), completion] {
      if (completion) completion(outcome);
    });
  });
}

const std::shared_ptr<store::Context>& CoreDataCoordinator::privateManagedObjectContext() {
  std::call_once(rootOnce_, [&] {
    auto root = store::Context::make(store::ConcurrencyType::privateQueue);
    root->setPersistentStoreCoordinator(persistentStoreCoordinator_);
    privateManagedObjectContext_ = std::move(root);
  });
  return privateManagedObjectContext_;
}

CoreDataContext& CoreDataCoordinator::mainContext() {
  // Creating the main context may create the root inside this call. Each has its own once flag, so
  // the nested call does not block on this one.
  std::call_once(mainOnce_, [&] {
    auto main = store::Context::make(store::ConcurrencyType::mainQueue);
    main->setParent(privateManagedObjectContext());
    mainContext_.emplace(std::move(main));
  });
  return *mainContext_;
}

// Saving the child moves its changes only into the main context; `save` or `saveAndWait` must
// follow to bring them to the file.
std::shared_ptr<store::Context> CoreDataCoordinator::newChildContext() {
  auto child = store::Context::make(store::ConcurrencyType::privateQueue);
  child->setParent(mainContext().managedObjectContext);
  return child;
}

std::string CoreDataCoordinator::description() const { return describe(*persistentStoreCoordinator_); }

Result<Void> CoreDataCoordinator::saveMainContext() {
  auto main = mainContext().managedObjectContext;
  Result<Void> saved = Void{};
  main->performAndWait(
      [&] { saved = saveOrReport(*main, kMainFailure, *persistentStoreCoordinator_, *mainSaveFailing_); });
  return saved;
}

void CoreDataCoordinator::save() {
  // Reported on the way; nobody waits for the outcome.
  (void)saveMainContext();
  // The root is saved even when the main save failed, which gives changes held back there earlier
  // another try.
  auto root = privateManagedObjectContext();
  // The block captures the store and the save state but not the coordinator, so it does not
  // prolong the coordinator's life; the destructor waits for it instead.
  root->perform([root, store = persistentStoreCoordinator_, saves = fileSaves_] {
    (void)FileSaves::save(saves, *root, *store);
  });
}

Result<Void> CoreDataCoordinator::saveRootAndWait() {
  auto root = privateManagedObjectContext();
  Result<Void> saved = Void{};
  root->performAndWait([&] { saved = FileSaves::save(fileSaves_, *root, *persistentStoreCoordinator_); });
  return saved;
}

Result<Void> CoreDataCoordinator::saveAndWait() {
  // Unlike `save`, this stops at a failed main save, since the caller's changes have not reached
  // the root.
  if (auto main = saveMainContext(); !main) return main;
  return saveRootAndWait();
}

void CoreDataCoordinator::boundHeldBack(std::string entity, std::size_t bound) {
  MutexLock lock(fileSaves_->mutex);
  fileSaves_->heldBackEntity = std::move(entity);
  fileSaves_->heldBackBound = bound;
}

std::optional<Error> CoreDataCoordinator::takeFailureToTell() {
  MutexLock lock(fileSaves_->mutex);
  // Once an error has been taken, `told` keeps new ones from being stored, so later calls return
  // nothing.
  if (!fileSaves_->untold) return std::nullopt;
  fileSaves_->told = true;
  return std::exchange(fileSaves_->untold, std::nullopt);
}

void CoreDataCoordinator::setFailureListener(std::function<void()> listener) {
  // A refusal already announced is not repeated to a new listener.
  MutexLock lock(fileSaves_->mutex);
  fileSaves_->listener = std::move(listener);
}

CoreDataCoordinator::LastSave CoreDataCoordinator::saveWhatFits(const std::function<bool()>& makeRoom) {
  std::string entity;
  std::size_t droppedBefore = 0;
  {
    // Copied out so that the mutex is free during the saves below, which lock it themselves when
    // they fail or recover.
    MutexLock lock(fileSaves_->mutex);
    entity = fileSaves_->heldBackEntity;
    droppedBefore = fileSaves_->dropped;
  }
  auto root = privateManagedObjectContext();
  const auto heldBack = [&] { return entity.empty() ? std::size_t{0} : root->unsavedInsertCount(entity); };
  (void)saveMainContext();
  // Counted after the main save has filled the root and before the root is saved. A refused save
  // below may trim records and raise `dropped`, but those are already in this total and must not
  // count twice.
  const std::size_t made = heldBack() + droppedBefore;
  // Counted before each try, because after a successful save the records are no longer unsaved and
  // the count would miss them.
  std::size_t pending = heldBack();
  LastSave last;
  last.saved = saveRootAndWait().isSuccess();
  if (!last.saved && makeRoom && makeRoom()) {
    pending = heldBack();
    last.saved = saveRootAndWait().isSuccess();
  }
  // Five held records are cut to 2, then 1, then 0. The round with 0 still tries to save the other
  // changes, and the break is needed because halving 0 would repeat it forever.
  for (std::size_t keep = heldBack() / 2; !last.saved && !entity.empty(); keep /= 2) {
    (void)root->discardOldestUnsavedInserts(entity, keep);
    pending = heldBack();
    last.saved = saveRootAndWait().isSuccess();
    if (keep == 0) break;
  }
  last.kept = last.saved ? pending : 0;
  // With 30 dropped earlier and 100 held, a save that succeeds at 50 gives made 130, kept 50 and
  // dropped 80. If no save succeeds, everything made counts as dropped.
  last.dropped = made - last.kept;
  persistentStoreCoordinator_->foldWholeLog();
  return last;
}

}  // namespace vessora
