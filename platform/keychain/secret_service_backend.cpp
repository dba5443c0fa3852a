#include "platform/keychain/secret_service_backend.h"

// Reaching an item by its object path (our persistent reference) is in the
// part of the library's interface it marks as open to change; Debian ships it
// with the rest.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#define SECRET_WITH_UNSTABLE 1
#include <libsecret/secret.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vessora::keychain {

namespace {

const SecretSchema *schema() {
  static const SecretSchema kSchema = {
      "io.vessora.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"accessgroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &kSchema;
}

struct Release {
  void operator()(GError *p) const { g_error_free(p); }
  void operator()(GHashTable *p) const { g_hash_table_unref(p); }
  void operator()(SecretValue *p) const { secret_value_unref(p); }
  void operator()(SecretService *p) const { g_object_unref(p); }
};
using ErrorPtr = std::unique_ptr<GError, Release>;
using TablePtr = std::unique_ptr<GHashTable, Release>;
using ValuePtr = std::unique_ptr<SecretValue, Release>;
using ServicePtr = std::unique_ptr<SecretService, Release>;

// The items of one search, released together.
class ItemList {
 public:
  explicit ItemList(GList *list) : list_(list) {}
  ~ItemList() { g_list_free_full(list_, g_object_unref); }
  ItemList(const ItemList &) = delete;
  ItemList &operator=(const ItemList &) = delete;
  GList *begin() const { return list_; }

 private:
  GList *list_;
};

Status statusOf(const GError *error) {
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return interactionNotAllowed;
  return notAvailable;
}

TablePtr newTable() { return TablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

void put(GHashTable *table, const char *key, const std::string &value) {
  g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
}

TablePtr tableOf(const Attributes &attributes) {
  auto table = newTable();
  put(table.get(), "service", attributes.service);
  put(table.get(), "account", attributes.account);
  if (attributes.accessGroup) put(table.get(), "accessgroup", *attributes.accessGroup);
  put(table.get(), "synchronizable", attributes.synchronizable ? "true" : "false");
  put(table.get(), "accessible", std::string(name(attributes.accessible)));
  return table;
}

// The part of a query the service can filter on; `matches` settles the rest.
TablePtr searchTableOf(const Query &query) {
  auto table = newTable();
  if (query.service) put(table.get(), "service", *query.service);
  if (query.account) put(table.get(), "account", *query.account);
  if (query.accessGroup) put(table.get(), "accessgroup", *query.accessGroup);
  if (query.synchronizable != SynchronizableMatch::any) {
    put(table.get(), "synchronizable", query.synchronizable == SynchronizableMatch::yes ? "true" : "false");
  }
  return table;
}

Attributes attributesOf(SecretItem *item) {
  TablePtr table(secret_item_get_attributes(item));
  auto text = [&](const char *key) -> std::optional<std::string> {
    auto *value = static_cast<const char *>(g_hash_table_lookup(table.get(), key));
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  Attributes attributes;
  attributes.service = text("service").value_or("");
  attributes.account = text("account").value_or("");
  attributes.accessGroup = text("accessgroup");
  attributes.synchronizable = text("synchronizable") == "true";
  attributes.accessible = accessibilityNamed(text("accessible").value_or("")).value_or(Accessibility::whenUnlocked);
  return attributes;
}

Data referenceOf(SecretItem *item) {
  const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  return Data(path.begin(), path.end());
}

ValuePtr valueOf(const Data &data) {
  return ValuePtr(secret_value_new(reinterpret_cast<const gchar *>(data.data()), static_cast<gssize>(data.size()),
                                   "application/octet-stream"));
}

struct Connection {
  ServicePtr service;
  Status status = success;
  SecretService *get() const { return service.get(); }
};

Connection connect() {
  GError *raw = nullptr;
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return {nullptr, error ? statusOf(error.get()) : notAvailable};
  return {ServicePtr(service), success};
}

// Items of our schema that the query selects, in the order the service gives.
struct Search {
  Status status = success;
  std::unique_ptr<ItemList> items;
};

Search search(const Connection &connection, const Query &query, bool loadSecrets) {
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError *raw = nullptr;
  GList *found = secret_service_search_sync(connection.get(), schema(), searchTableOf(query).get(),
                                            static_cast<SecretSearchFlags>(flags), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) {
    g_list_free_full(found, g_object_unref);
    return {statusOf(error.get()), nullptr};
  }
  GList *kept = nullptr;
  for (GList *node = found; node; node = node->next) {
    auto *item = SECRET_ITEM(node->data);
    const bool selected =
        matches(query, attributesOf(item)) && (!query.persistentRef || *query.persistentRef == referenceOf(item));
    if (selected) {
      kept = g_list_prepend(kept, g_object_ref(item));
    }
  }
  g_list_free_full(found, g_object_unref);
  return {success, std::make_unique<ItemList>(g_list_reverse(kept))};
}

// The item a persistent reference names, reached by its path rather than by
// a search of every item of the schema (a proxy and a secret for each).
// Anything but an item of our schema that the query selects is not found.
Search itemAt(const Connection &connection, const Query &query, bool loadSecret) {
  const std::string path(query.persistentRef->begin(), query.persistentRef->end());
  if (!g_variant_is_object_path(path.c_str())) return {success, std::make_unique<ItemList>(nullptr)};
  GError *raw = nullptr;
  SecretItem *item = secret_item_new_for_dbus_path_sync(connection.get(), path.c_str(), SECRET_ITEM_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  // A path the service does not know is an item that is gone.
  if (!item) return {success, std::make_unique<ItemList>(nullptr)};
  ItemList list(g_list_prepend(nullptr, item));
  std::unique_ptr<gchar, decltype(&g_free)> schemaName(secret_item_get_schema_name(item), &g_free);
  const bool ours = schemaName && std::string_view(schemaName.get()) == schema()->name;
  if (!ours || !matches(query, attributesOf(item))) return {success, std::make_unique<ItemList>(nullptr)};
  if (loadSecret) {
    if (secret_item_get_locked(item)) {
      GList *unlocked = nullptr;
      secret_service_unlock_sync(connection.get(), list.begin(), nullptr, &unlocked, &raw);
      g_list_free_full(unlocked, g_object_unref);
      ErrorPtr unlockError(raw);
      if (unlockError) return {statusOf(unlockError.get()), nullptr};
    }
    secret_item_load_secret_sync(item, nullptr, &raw);
    ErrorPtr loadError(raw);
    if (loadError) return {statusOf(loadError.get()), nullptr};
  }
  return {success, std::make_unique<ItemList>(g_list_prepend(nullptr, g_object_ref(item)))};
}

// The object paths of the items a search finds, unlocked and locked.
struct Paths {
  struct Free {
    void operator()(gchar **p) const { g_strfreev(p); }
  };
  Status status = success;
  std::unique_ptr<gchar *, Free> unlocked;
  std::unique_ptr<gchar *, Free> locked;
  bool anyLocked() const { return locked && *locked; }
  bool anyUnlocked() const { return unlocked && *unlocked; }
  bool holdsUnlocked(const char *path) const {
    for (gchar **at = unlocked.get(); at && *at; ++at) {
      if (std::string_view(*at) == path) return true;
    }
    return false;
  }
};

Paths pathsOf(gchar **unlocked, gchar **locked, GError *raw) {
  ErrorPtr error(raw);
  Paths paths;
  paths.unlocked.reset(unlocked);
  paths.locked.reset(locked);
  if (error) paths.status = statusOf(error.get());
  return paths;
}

Paths searchPaths(const Connection &connection, GHashTable *attributes) {
  gchar **unlocked = nullptr;
  gchar **locked = nullptr;
  GError *raw = nullptr;
  secret_service_search_for_dbus_paths_sync(connection.get(), schema(), attributes, nullptr, &unlocked, &locked, &raw);
  return pathsOf(unlocked, locked, raw);
}

// Two searches at once, on a context of this call's own: each is a round
// trip to the keyring, and neither needs the other's answer.
std::pair<Paths, Paths> searchPathsTogether(const Connection &connection, GHashTable *first, GHashTable *second) {
  GMainContext *context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::array<GAsyncResult *, 2> results{};
  const GAsyncReadyCallback keep = [](GObject *, GAsyncResult *result, gpointer slot) {
    *static_cast<GAsyncResult **>(slot) = G_ASYNC_RESULT(g_object_ref(result));
  };
  secret_service_search_for_dbus_paths(connection.get(), schema(), first, nullptr, keep, &results[0]);
  secret_service_search_for_dbus_paths(connection.get(), schema(), second, nullptr, keep, &results[1]);
  while (!results[0] || !results[1]) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  auto finish = [&](GAsyncResult *result) {
    gchar **unlocked = nullptr;
    gchar **locked = nullptr;
    GError *raw = nullptr;
    secret_service_search_for_dbus_paths_finish(connection.get(), result, &unlocked, &locked, &raw);
    g_object_unref(result);
    return pathsOf(unlocked, locked, raw);
  };
  auto firstPaths = finish(results[0]);
  return {std::move(firstPaths), finish(results[1])};
}

Data dataOf(SecretValue *secret) {
  gsize length = 0;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(secret_value_get(secret, &length));
  return Data(bytes, bytes + length);
}

// The secret of the first item the query selects, for a query that asks
// for nothing else: the paths the service finds and that item's secret,
// two calls to the keyring where a search with items makes three (the
// search, each item's properties, the secrets). None when an item found is
// locked: the search that unlocks it answers then.
std::optional<Found> firstSecret(const Connection &connection, const Query &query) {
  const Paths found = searchPaths(connection, searchTableOf(query).get());
  if (found.status != success) return Found{found.status, {}};
  if (found.anyLocked()) return std::nullopt;
  if (!found.anyUnlocked()) return Found{itemNotFound, {}};
  GError *raw = nullptr;
  ValuePtr secret(secret_service_get_secret_for_dbus_path_sync(connection.get(), *found.unlocked, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return Found{statusOf(error.get()), {}};
  if (!secret) return Found{interactionNotAllowed, {}};
  Match match;
  match.data = dataOf(secret.get());
  return Found{success, {std::move(match)}};
}

// An update that finds its items and their accessibility in two searches at
// once and then reads their secrets: two round trips to the keyring before
// anything is written, where the search with items makes three. An item
// becomes an object of its own only to be changed. None when an item found
// is locked: the search that unlocks it does the update then.
std::optional<Status> updateByPaths(const Connection &connection, const Query &query, const Data &value,
                                    Accessibility accessible) {
  const auto all = searchTableOf(query);
  const auto alike = searchTableOf(query);
  put(alike.get(), "accessible", std::string(name(accessible)));
  const auto [found, accessibleAlready] = searchPathsTogether(connection, all.get(), alike.get());
  if (found.status != success) return found.status;
  if (accessibleAlready.status != success) return accessibleAlready.status;
  if (found.anyLocked()) return std::nullopt;
  if (!found.anyUnlocked()) return itemNotFound;
  GError *raw = nullptr;
  TablePtr secrets(secret_service_get_secrets_for_dbus_paths_sync(
      connection.get(), const_cast<const gchar **>(found.unlocked.get()), nullptr, &raw));
  ErrorPtr readError(raw);
  if (readError) return statusOf(readError.get());
  for (gchar **path = found.unlocked.get(); *path; ++path) {
    auto *secret = static_cast<SecretValue *>(secrets ? g_hash_table_lookup(secrets.get(), *path) : nullptr);
    const bool sameValue = secret && dataOf(secret) == value;
    const bool sameAccessibility = accessibleAlready.holdsUnlocked(*path);
    if (sameValue && sameAccessibility) continue;
    SecretItem *item = secret_item_new_for_dbus_path_sync(connection.get(), *path, SECRET_ITEM_NONE, nullptr, &raw);
    ErrorPtr itemError(raw);
    if (!item) return itemError ? statusOf(itemError.get()) : notAvailable;
    const ItemList kept(g_list_prepend(nullptr, item));
    if (!sameValue) secret_item_set_secret_sync(item, valueOf(value).get(), nullptr, &raw);
    if (!raw && !sameAccessibility) {
      auto attributes = attributesOf(item);
      attributes.accessible = accessible;
      secret_item_set_attributes_sync(item, schema(), tableOf(attributes).get(), nullptr, &raw);
    }
    ErrorPtr changeError(raw);
    if (changeError) return statusOf(changeError.get());
  }
  return success;
}

// Whether the item's loaded secret is `value` already.
bool holds(SecretItem *item, const Data &value) {
  ValuePtr secret(secret_item_get_secret(item));
  return secret && dataOf(secret.get()) == value;
}

// Runs `change(item, &error)` on every item the query selects, up to the
// first that fails; a query that selects none finds nothing to change. With
// `loadSecrets` the items come with their secrets, in the search's one call.
template <typename Change>
Status changeEach(const Query &query, bool loadSecrets, Change change) {
  auto connection = connect();
  if (connection.status != success) return connection.status;
  auto found = search(connection, query, loadSecrets);
  if (found.status != success) return found.status;
  if (!found.items->begin()) return itemNotFound;
  for (GList *node = found.items->begin(); node; node = node->next) {
    GError *raw = nullptr;
    change(SECRET_ITEM(node->data), &raw);
    ErrorPtr error(raw);
    if (error) return statusOf(error.get());
  }
  return success;
}

}  // namespace

void SecretServiceBackend::open() {
  std::lock_guard lock(mutex_);
  connect();
}

Status SecretServiceBackend::add(const Attributes &attributes, const Data &value) {
  std::lock_guard lock(mutex_);
  auto connection = connect();
  if (connection.status != success) return connection.status;

  Query identity;
  identity.service = attributes.service;
  identity.account = attributes.account;
  identity.synchronizable = attributes.synchronizable ? SynchronizableMatch::yes : SynchronizableMatch::no;
  auto existing = search(connection, identity, false);
  if (existing.status != success) return existing.status;
  for (GList *node = existing.items->begin(); node; node = node->next) {
    if (isSameItem(attributesOf(SECRET_ITEM(node->data)), attributes)) return duplicateItem;
  }

  const std::string label = attributes.service + " (" + attributes.account + ")";
  GError *raw = nullptr;
  secret_service_store_sync(connection.get(), schema(), tableOf(attributes).get(), SECRET_COLLECTION_DEFAULT,
                            label.c_str(), valueOf(value).get(), nullptr, &raw);
  ErrorPtr error(raw);
  return error ? statusOf(error.get()) : success;
}

Status SecretServiceBackend::update(const Query &query, const Data &value, std::optional<Accessibility> accessible) {
  std::lock_guard lock(mutex_);
  // Only what differs is written: the keyring writes its whole file for
  // every change, and a sign-in stores again mostly what it has just read.
  if (accessible) {
    auto connection = connect();
    if (connection.status != success) return connection.status;
    if (const auto status = updateByPaths(connection, query, value, *accessible)) return *status;
  }
  return changeEach(query, true, [&](SecretItem *item, GError **raw) {
    if (!holds(item, value)) secret_item_set_secret_sync(item, valueOf(value).get(), nullptr, raw);
    auto attributes = attributesOf(item);
    if (!*raw && accessible && attributes.accessible != *accessible) {
      attributes.accessible = *accessible;
      secret_item_set_attributes_sync(item, schema(), tableOf(attributes).get(), nullptr, raw);
    }
  });
}

Found SecretServiceBackend::copyMatching(const Query &query) {
  std::lock_guard lock(mutex_);
  auto connection = connect();
  if (connection.status != success) return {connection.status, {}};
  const bool secretOnly = query.returnData && !query.returnAttributes && !query.returnPersistentRef &&
                          !query.persistentRef && !query.matchAll;
  if (secretOnly) {
    if (auto first = firstSecret(connection, query)) return *std::move(first);
  }
  auto found = query.persistentRef ? itemAt(connection, query, query.returnData)
                                   : search(connection, query, query.returnData);
  if (found.status != success) return {found.status, {}};
  Found result;
  for (GList *node = found.items->begin(); node; node = node->next) {
    auto *item = SECRET_ITEM(node->data);
    Match match;
    if (query.returnAttributes) match.attributes = attributesOf(item);
    if (query.returnPersistentRef) match.persistentRef = referenceOf(item);
    if (query.returnData) {
      ValuePtr secret(secret_item_get_secret(item));
      if (!secret) return {interactionNotAllowed, {}};
      match.data = dataOf(secret.get());
    }
    result.items.push_back(std::move(match));
    if (!query.matchAll) break;
  }
  result.status = result.items.empty() ? itemNotFound : success;
  return result;
}

Status SecretServiceBackend::remove(const Query &query) {
  std::lock_guard lock(mutex_);
  return changeEach(query, false, [](SecretItem *item, GError **raw) { secret_item_delete_sync(item, nullptr, raw); });
}

}  // namespace vessora::keychain
