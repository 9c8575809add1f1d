/*
 * Implements the platform services in memory, so that tests can set what each one answers and look
 * at what was asked of it. Requests and content blocker calls are recorded and their completions
 * kept in order of arrival until the test answers the oldest. Completions are posted or called
 * with the fake's mutex released, because they may call the same fake again. The platform object
 * ties the fakes to one manual loop and keeps one store for each suite name, which the opened
 * handles share. Helpers for temporary directories and resources close the set.
 */
#include "support/test_platform.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/storable_value.h"
#include "store/data_manager.h"

namespace vantrel::testing {

namespace {

// A store that reads and writes the suite's shared values.
class SuiteStoreHandle : public KeyValueStore {
 public:
  explicit SuiteStoreHandle(std::shared_ptr<MemoryStore> store) : store_(std::move(store)) {}
  Value objectForKey(std::string_view key) const override { return store_->objectForKey(key); }
  bool setObject(const Value& value, std::string_view key) override {
    return store_->setObject(value, key);
  }
  bool synchronize() override { return store_->synchronize(); }

 private:
  // Shared with the platform's own map, so the values outlast any one handle.
  std::shared_ptr<MemoryStore> store_;
};

}  // namespace

Value MemoryStore::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // A held value hides the fallback of the same key, and removing it brings the fallback back. A
  // key in neither reads as null.
  auto it = values_.find(key);
  if (it != values_.end()) return it->second;
  auto fallback = fallbacks.find(key);
  return fallback == fallbacks.end() ? Value() : fallback->second;
}

bool MemoryStore::setObject(const Value& value, std::string_view key) {
  // A refused entry leaves the value already held under the key as it was.
  if (!isStorableEntry(value, key)) return false;
  std::lock_guard lock(mutex_);
  // Null is never stored: setting it removes the key.
  if (value.isNull())
    values_.erase(std::string(key));
  else
    values_[std::string(key)] = value;
  return true;
}

bool MemoryStore::synchronize() {
  std::lock_guard lock(mutex_);
  // Failed saves count too. They do not undo anything, as the values are already in memory.
  ++synchronizeCount_;
  return !failSynchronize;
}

int MemoryStore::synchronizeCount() const {
  std::lock_guard lock(mutex_);
  return synchronizeCount_;
}

std::optional<std::string> MemoryKeychain::readPassword(const std::string& service,
                                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  // A failing read looks to the caller just like an item that does not exist.
  if (failReads) return std::nullopt;
  auto it = items.find({service, account});
  if (it == items.end()) return std::nullopt;
  return it->second;
}

bool MemoryKeychain::writePassword(const std::string& service, const std::string& account,
                                   const std::string& password) {
  std::lock_guard lock(mutex_);
  // Counts attempts, so a write refused by `failWrites` is included, though it leaves the old
  // password in place.
  ++writeCount;
  if (failWrites) return false;
  items[{service, account}] = password;
  return true;
}

std::optional<std::filesystem::path> FakeBundle::pathForResource(const std::string& name,
                                                                 const std::string& type) const {
  if (!resourceDirectory) return std::nullopt;
  // Name "rules" with type "json" gives "rules.json" in the directory. An empty type adds no dot,
  // so "rules" stays as it is.
  auto path = *resourceDirectory / (type.empty() ? name : name + "." + type);
  std::error_code error;
  // With the error code, a path that cannot be examined counts as missing instead of throwing. A
  // directory of that name does not count as a resource.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::string FakeBundle::localizedString(const std::string& key) const {
  // An unknown key gives an empty string, not the key itself.
  auto it = strings.find(key);
  return it == strings.end() ? std::string() : it->second;
}

bool FakeApplication::canOpenURL(const std::string& url) {
  return !unopenable.count(url);
}

std::optional<std::filesystem::path>
FakeApplication::containerURLForSecurityApplicationGroupIdentifier(const std::string&) {
  return container;
}

Application::BackgroundTaskIdentifier FakeApplication::beginBackgroundTask(
    std::function<void()> expirationHandler) {
  // Identifiers count up from 1. The expiration handler is only kept, and a test that wants the
  // task to expire calls it from `backgroundTasks`.
  BackgroundTaskIdentifier id = nextTask_++;
  backgroundTasks[id] = std::move(expirationHandler);
  return id;
}

void FakeApplication::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  // The task's entry stays in `backgroundTasks`, and ending a task twice is recorded twice, so a
  // test can compare both lists.
  endedBackgroundTasks.push_back(identifier);
}

void FakeHttpsClient::send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                           Queue* delegateQueue, std::function<void(HttpResponse)> completion) {
  // Copied under the lock but called after it is released, so a responder may itself use this
  // client without a deadlock.
  std::function<HttpResponse(const HttpRequest&)> answer;
  {
    std::lock_guard lock(mutex_);
    // Recorded as a copy, since the request itself is moved into the pending list or given to the
    // responder below. The three lists grow together, so one index means the same request in each.
    sent_.push_back(request);
    delegates_.push_back(delegate);
    delegateQueues_.push_back(delegateQueue);
    answer = responder;
    if (!answer) {
      pending_.push_back(
          {std::move(request), std::move(delegate), delegateQueue, std::move(completion)});
      return;
    }
  }
  HttpResponse response = answer(request);
  if (!delegateQueue) throw std::logic_error("FakeHttpsClient needs a delegate queue");
  // Posted, not called here, so the completion runs where the caller asked for its delegate calls.
  delegateQueue->post([completion = std::move(completion), response = std::move(response)] {
    completion(response);
  });
}

std::vector<HttpRequest> FakeHttpsClient::sent() const {
  // The getters return copies, which later requests do not change.
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::shared_ptr<SessionDelegate>> FakeHttpsClient::delegates() const {
  std::lock_guard lock(mutex_);
  return delegates_;
}

std::vector<Queue*> FakeHttpsClient::delegateQueues() const {
  std::lock_guard lock(mutex_);
  return delegateQueues_;
}

std::size_t FakeHttpsClient::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void FakeHttpsClient::respond(HttpResponse response) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) throw std::logic_error("no request to answer");
    // Taken off the list before posting, so a completion that sends again adds a new entry behind
    // the others and `pendingCount` no longer includes this one.
    pending = std::move(pending_.front());
    pending_.erase(pending_.begin());
  }
  if (!pending.queue) throw std::logic_error("FakeHttpsClient needs a delegate queue");
  pending.queue->post([completion = std::move(pending.completion), response = std::move(response)] {
    completion(response);
  });
}

void FakeContentBlockerManager::getStateOfContentBlocker(const std::string& identifier,
                                                         StateCompletion completion) {
  std::lock_guard lock(mutex_);
  // The identifier stays in the history for good, while the completion leaves its list once the
  // test completes the query. After two queries and one completion, `stateQueries` has two entries
  // and `pendingStateQueries` gives 1.
  stateQueries_.push_back(identifier);
  pendingStates_.push_back(std::move(completion));
}

void FakeContentBlockerManager::reloadContentBlocker(const std::string& identifier,
                                                     ReloadCompletion completion) {
  std::lock_guard lock(mutex_);
  reloads_.push_back(identifier);
  pendingReloads_.push_back(std::move(completion));
}

std::vector<std::string> FakeContentBlockerManager::stateQueries() const {
  std::lock_guard lock(mutex_);
  return stateQueries_;
}

std::vector<std::string> FakeContentBlockerManager::reloads() const {
  std::lock_guard lock(mutex_);
  return reloads_;
}

std::size_t FakeContentBlockerManager::pendingReloads() const {
  std::lock_guard lock(mutex_);
  return pendingReloads_.size();
}

std::size_t FakeContentBlockerManager::pendingStateQueries() const {
  std::lock_guard lock(mutex_);
  return pendingStates_.size();
}

void FakeContentBlockerManager::completeStateQuery(std::optional<State> state,
                                                   std::optional<std::string> error) {
  // Moved out under the lock and called after it, since a completion may start a further query or
  // reload, which takes the same mutex. State and error are passed on exactly as given.
  StateCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (pendingStates_.empty()) throw std::logic_error("no state query to complete");
    completion = std::move(pendingStates_.front());
    pendingStates_.erase(pendingStates_.begin());
  }
  completion(state, error);
}

void FakeContentBlockerManager::completeReload(std::optional<std::string> error) {
  ReloadCompletion completion;
  {
    std::lock_guard lock(mutex_);
    // Completing more reloads than were asked for throws, so a test with a wrong expectation fails
    // at once.
    if (pendingReloads_.empty()) throw std::logic_error("no reload to complete");
    completion = std::move(pendingReloads_.front());
    pendingReloads_.erase(pendingReloads_.begin());
  }
  completion(error);
}

// `worker` is a reference to a sequence of `loop`, so `loop` must stay declared before it.
// `tunnels` likewise needs `loop` and `notifications` first.
TestPlatform::TestPlatform() : worker(loop.newSequence()) {
  // DataManager keeps its group store beyond one platform. Dropping it here and in the destructor
  // keeps one test's values from reaching the next.
  DataManager::forgetGroupStoreForTesting();
  appConfig.bundleIdentifier = "com.example.vantrel";
  appConfig.serverHost = "api.example.test";
  appConfig.payloadKey = "0123456789abcdef";
  appConfig.signatureSalt = "salt12345";
  appConfig.storeHost = "itunes.example.test";
  appConfig.storeIdentifier = "1234567890";
  appConfig.supportMail = "support@example.test";
}

TestPlatform::~TestPlatform() {
  DataManager::forgetGroupStoreForTesting();
}

std::shared_ptr<MemoryStore> TestPlatform::suiteStore(const std::string& suiteName) {
  std::lock_guard lock(mutex_);
  // The first request for a name creates the store, so a test can fill a suite before the code
  // under test opens it.
  auto& store = suites_[suiteName];
  if (!store) store = std::make_shared<MemoryStore>();
  return store;
}

std::unique_ptr<KeyValueStore> TestPlatform::openSuiteStore(const std::string& suiteName) {
  {
    // The lock ends before `suiteStore`, which takes the same mutex and would otherwise deadlock.
    // Only opening counts, so a test's own calls to `suiteStore` leave the number alone.
    std::lock_guard lock(mutex_);
    ++suiteOpenCount_;
  }
  return std::make_unique<SuiteStoreHandle>(suiteStore(suiteName));
}

int TestPlatform::suiteOpenCount() const {
  std::lock_guard lock(mutex_);
  return suiteOpenCount_;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
  // `mkdtemp` writes the chosen name over the six X characters, so `pattern` must be writable and
  // afterwards holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have taken away permissions on the directory, and without them its entries could
  // not be listed or removed. The error code keeps the destructor from throwing, and a failed
  // removal leaves the directory behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::vector<std::string> directoryEntries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives an iterator already at its end, hence an empty list.
  // Subdirectories are listed but not entered.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    names.push_back(entry.path().filename().string());
  // The system gives entries in no fixed order, so they are sorted for tests to compare.
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path sourceResources() {
  // The path comes from a macro, so it is fixed when the tests are compiled.
  return VANTREL_TEST_RESOURCES;
}

}  // namespace vantrel::testing
