/*
 * Simulates the system's store of VPN configurations and their connections, kept in a property
 * list file. One System owns the saved configurations; the application edits copies of them, and a
 * copy's changes reach the System only through a save, which asks the user first when the
 * configuration is new. Starting or stopping enters a transitional status at once and queues the
 * final one, and each change of status is written to the file, passed on to the provider where it
 * concerns it, and announced by a notification. Copies, connections and queued steps hold the
 * System weakly, so they do nothing once HostTunnelManager has released it.
 */
#include "platform/host/host_tunnel_manager.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"
#include "platform/ui/alert_controller.h"

namespace vantrel {

namespace {

// These keys are the file format: savedToValue writes them and savedFromValue reads them back.
// After a renamed kStatus, for example, older files would lack a required member and be moved
// aside as corrupt.
constexpr const char* kConfigurations = "Configurations";
constexpr const char* kIdentifier = "Identifier";
constexpr const char* kLocalizedDescription = "LocalizedDescription";
constexpr const char* kEnabled = "Enabled";
constexpr const char* kOnDemandEnabled = "OnDemandEnabled";
constexpr const char* kProtocol = "Protocol";
constexpr const char* kServerAddress = "ServerAddress";
constexpr const char* kProviderBundleIdentifier = "ProviderBundleIdentifier";
constexpr const char* kProviderConfiguration = "ProviderConfiguration";
constexpr const char* kStatus = "Status";
constexpr const char* kStatusDate = "StatusDate";
constexpr const char* kConnectedDate = "ConnectedDate";

constexpr const char* kPermissionDenied = "permission denied";
constexpr const char* kNotSaved = "the VPN configuration is not saved";
constexpr const char* kInvalid = "the VPN configuration is invalid";
constexpr const char* kDisabled = "the VPN configuration is disabled";
constexpr const char* kLoadFailed = "the VPN configurations could not be loaded";
constexpr const char* kSaveFailed = "the VPN configuration could not be saved";
constexpr const char* kSavePending = "the VPN configuration is already being saved";

// What the user edits on a copy and a save writes.
struct Settings {
  std::string localizedDescription;
  bool enabled = false;
  bool onDemandEnabled = false;
  // May be empty on a copy being edited, but both a save and a start refuse settings without it.
  std::optional<TunnelProviderProtocol> protocol;
};

// A saved configuration and its connection, as the system keeps them.
struct Saved {
  // Never empty and unique in the list: read rejects a file that breaks this, and addNew picks a
  // free one. An empty identifier can therefore mean "not saved yet".
  std::string identifier;
  Settings settings;
  // Holds only Disconnected, Connecting, Connected or Disconnecting. Invalid and Reasserting are
  // shown through `reported` and never stored here.
  VpnStatus status = VpnStatus::Disconnected;
  // When the status was entered.
  Date statusDate;
  // Set exactly while the status is Connected; enter and finishInterruptedTransitions both keep it
  // so.
  std::optional<Date> connectedDate;
  // Kept in memory only. A connection restored from the file as Connected has none.
  std::optional<Dictionary> startOptions;
  // Bumped at every change of status, so that a delayed step of an earlier transition is dropped.
  std::uint64_t generation = 0;
  // What the next status reads instead, set by a fault for one report.
  std::optional<VpnStatus> reported;
};

// Clears `valid` on a wrong member and never sets it, so the caller can gather the result of
// several checks in one flag. A null value is a valid configuration without a protocol.
std::optional<TunnelProviderProtocol> protocolFromValue(const Value& value, bool& valid) {
  if (value.isNull()) return std::nullopt;
  const ValueDictionary* members = value.asDictionary();
  const std::optional<std::string_view> address = value[kServerAddress].asString();
  if (!members || !address) {
    valid = false;
    return std::nullopt;
  }
  TunnelProviderProtocol protocol{std::string(*address), std::nullopt,
                                  value[kProviderConfiguration]};
  if (const Value& bundle = value[kProviderBundleIdentifier]; !bundle.isNull()) {
    if (!bundle.isString()) valid = false;
    protocol.providerBundleIdentifier = std::string(bundle.asString().value_or(""));
  }
  return protocol;
}

// Leaves absent members out instead of writing a placeholder, since protocolFromValue reads a
// missing member as absent.
Value protocolToValue(const TunnelProviderProtocol& protocol) {
  Dictionary members{{kServerAddress, protocol.serverAddress}};
  if (protocol.providerBundleIdentifier)
    members[kProviderBundleIdentifier] = *protocol.providerBundleIdentifier;
  if (!protocol.providerConfiguration.isNull())
    members[kProviderConfiguration] = protocol.providerConfiguration;
  return Value(std::move(members));
}

// Compares plain integers, so that a number from the file is checked before it is cast to
// VpnStatus. The test relies on the enumerators from Disconnected to Disconnecting being in order,
// with Reasserting between them.
bool isStoredStatus(std::int64_t status) {
  return status >= static_cast<std::int64_t>(VpnStatus::Disconnected) &&
         status <= static_cast<std::int64_t>(VpnStatus::Disconnecting) &&
         status != static_cast<std::int64_t>(VpnStatus::Reasserting);
}

// One saved configuration from the file; nothing when a member is missing or of the wrong kind.
std::optional<Saved> savedFromValue(const Value& value) {
  const std::optional<std::string_view> identifier = value[kIdentifier].asString();
  if (!value.isDictionary() || !identifier || identifier->empty()) return std::nullopt;
  Saved saved;
  saved.identifier = *identifier;
  // Gathers the checks below; a single failure discards the whole entry at the end. The
  // description, flags, protocol and connected date may be missing, but the status and its date
  // may not.
  bool valid = true;
  const Value& description = value[kLocalizedDescription];
  if (const std::optional<std::string_view> text = description.asString())
    saved.settings.localizedDescription = *text;
  valid &= description.isNull() || description.isString();
  for (auto [key, flag] : {std::pair{kEnabled, &saved.settings.enabled},
                           std::pair{kOnDemandEnabled, &saved.settings.onDemandEnabled}}) {
    const Value& member = value[key];
    valid &= member.isNull() || member.isBoolean();
    *flag = member.boolValue();
  }
  saved.settings.protocol = protocolFromValue(value[kProtocol], valid);
  const Value& status = value[kStatus];
  // The && keeps integerValue from being asked of a value that is not an integer.
  valid &= status.isInteger() && isStoredStatus(status.integerValue());
  if (valid) saved.status = static_cast<VpnStatus>(status.integerValue());
  const Value& statusDate = value[kStatusDate];
  valid &= statusDate.isDate();
  if (const Date* date = statusDate.asDate()) saved.statusDate = *date;
  const Value& connected = value[kConnectedDate];
  valid &= connected.isNull() || connected.isDate();
  if (const Date* date = connected.asDate()) saved.connectedDate = *date;
  if (!valid) return std::nullopt;
  return saved;
}

// The start options, the generation and the reported status are left out: they have a meaning only
// within the running process.
Value savedToValue(const Saved& saved) {
  Dictionary members{
      {kIdentifier, saved.identifier},
      {kLocalizedDescription, saved.settings.localizedDescription},
      {kEnabled, saved.settings.enabled},
      {kOnDemandEnabled, saved.settings.onDemandEnabled},
      {kStatus, static_cast<std::int64_t>(saved.status)},
      {kStatusDate, saved.statusDate},
  };
  if (saved.settings.protocol) members[kProtocol] = protocolToValue(*saved.settings.protocol);
  if (saved.connectedDate) members[kConnectedDate] = *saved.connectedDate;
  return Value(std::move(members));
}

}  // namespace

// The single state behind a HostTunnelManager and the copies it hands out. It must be owned by a
// shared_ptr, because queued steps and permission answers reach it through weak_from_this.
class HostTunnelManager::System : public std::enable_shared_from_this<System> {
 public:
  // Only reads the file. Timers cannot be set here, as weak_from_this is still empty during
  // construction, so the owner calls finishInterruptedTransitions afterwards.
  explicit System(Options options) : options_(std::move(options)) { read(); }

  void finishInterruptedTransitions();

  const Options& options() const { return options_; }
  // Gives null for an unknown identifier. The pointer leads into saved_ and may dangle once addNew
  // has changed the vector, so look the entry up again instead of keeping it.
  Saved* find(const std::string& identifier) {
    auto it = std::find_if(saved_.begin(), saved_.end(),
                           [&](const Saved& s) { return s.identifier == identifier; });
    return it == saved_.end() ? nullptr : &*it;
  }
  const std::vector<Saved>& saved() const { return saved_; }
  const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

  void post(std::function<void()> task) { options_.mainQueue.post(std::move(task)); }
  bool loadFails() const { return options_.fault == TunnelFault::Load; }

  // Saves `settings` under `identifier` (empty: a new configuration, which asks the user first);
  // `done` gets the identifier it was saved under, or an error.
  void save(std::string identifier, Settings settings,
            std::function<void(std::string identifier, std::optional<std::string> error)> done);

  bool start(const std::string& identifier, const std::optional<Dictionary>& options,
             std::string* error);
  void stop(const std::string& identifier);

  void setPrompt(PermissionPrompt prompt) { prompt_ = std::move(prompt); }
  void setProvider(std::unique_ptr<HostTunnelProvider> provider);
  HostTunnelProvider* provider() const { return provider_.get(); }

 private:
  void read();
  bool write() const;
  void askPermission(std::function<void(bool allowed)> answer);
  void addNew(Settings settings,
              const std::function<void(std::string, std::optional<std::string>)>& done);
  // Moves the connection of `identifier` to `status` now, writes it and posts the notification.
  void enter(const std::string& identifier, VpnStatus status);
  // Enters `status` after `seconds`, unless the connection changed in between.
  void enterLater(const std::string& identifier, VpnStatus status, double seconds);
  double now() const { return options_.clock.now().secondsSince1970; }

  const Options options_;
  // In file order, with new configurations at the end; firstTunnel reports the front one.
  std::vector<Saved> saved_;
  std::optional<std::filesystem::path> movedAside_;
  // When false, write fails without touching the file, so contents that could neither be read nor
  // moved away are not overwritten.
  bool mayWrite_ = true;
  // Limits the Invalid and Reasserting faults to one change of status in the life of this object.
  bool faultReported_ = false;
  // True from the moment the prompt is shown until it answers; a second new configuration is
  // refused meanwhile.
  bool askingPermission_ = false;
  std::uint64_t nextIdentifier_ = 1;
  PermissionPrompt prompt_;
  std::unique_ptr<HostTunnelProvider> provider_;
};

void HostTunnelManager::System::read() {
  const Value top(loadPlistDictionary(options_.file, movedAside_, mayWrite_));
  const Value& list = top[kConfigurations];
  // A missing list is fine and means that nothing has been saved yet; any other kind of value is
  // corrupt.
  bool valid = list.isNull() || list.isArray();
  if (const ValueArray* entries = list.asArray()) {
    for (const Value& entry : *entries) {
      std::optional<Saved> saved = savedFromValue(entry);
      // A repeated identifier counts as corruption, because find would only ever reach the first
      // of the two entries.
      if (!saved || find(saved->identifier)) {
        valid = false;
        break;
      }
      saved_.push_back(std::move(*saved));
    }
  }
  // It is all or nothing: one bad entry drops those already read as well, and the file is moved
  // aside. If that yields no path, writing is turned off.
  if (!valid) {
    saved_.clear();
    movedAside_ = moveAsideCorrupt(options_.file);
    mayWrite_ = movedAside_.has_value();
  }
  // Only a first guess, as the identifiers in the file may have gaps; addNew skips those in use.
  nextIdentifier_ = saved_.size() + 1;
}

// Rewrites the whole file from saved_. It returns false when writing is turned off or when
// encoding, creating the directory or writing fails, and saved_ stays as it is in each case.
bool HostTunnelManager::System::write() const {
  if (!mayWrite_) return false;
  Array entries;
  for (const Saved& saved : saved_) entries.push_back(savedToValue(saved));
  std::optional<std::string> bytes =
      binaryPlistData(Value(Dictionary{{kConfigurations, Value(std::move(entries))}}));
  // The directory has to exist before the file is written. Mode 0600 lets only the owner read and
  // write it.
  return bytes && createDirectories(options_.file.parent_path()) &&
         writeFileAtomically(options_.file, *bytes, 0600);
}

// Carries on transitions that were under way when the file was last written. One whose time has
// passed is completed directly, without a write or a notification; one still running gets a timer
// for the rest.
void HostTunnelManager::System::finishInterruptedTransitions() {
  for (Saved& saved : saved_) {
    const double since = now() - saved.statusDate.secondsSince1970;
    if (saved.status == VpnStatus::Connecting) {
      if (since >= kConnectSeconds) {
        saved.status = VpnStatus::Connected;
        // Advances by the length of the transition, not to the present. If connecting took 2
        // seconds and began 60 seconds ago, the connection counts as 58 seconds old.
        saved.statusDate.secondsSince1970 += kConnectSeconds;
        saved.connectedDate = saved.statusDate;
      } else {
        // A clock set back reads as a transition that has just begun.
        enterLater(saved.identifier, VpnStatus::Connected,
                   std::clamp(kConnectSeconds - since, 0.0, kConnectSeconds));
      }
    } else if (saved.status == VpnStatus::Disconnecting) {
      if (since >= kDisconnectSeconds) {
        saved.status = VpnStatus::Disconnected;
        saved.statusDate.secondsSince1970 += kDisconnectSeconds;
        saved.connectedDate.reset();
      } else {
        // With 2 seconds to disconnect and 0.5 gone, 1.5 remain. The upper bound matters when
        // `since` is negative, which would otherwise lengthen the wait.
        enterLater(saved.identifier, VpnStatus::Disconnected,
                   std::clamp(kDisconnectSeconds - since, 0.0, kDisconnectSeconds));
      }
    }
    // Brings the connected date of an entry from the file into line with its status: filled in
    // when Connected, dropped otherwise.
    if (saved.status == VpnStatus::Connected && !saved.connectedDate)
      saved.connectedDate = saved.statusDate;
    if (saved.status != VpnStatus::Connected) saved.connectedDate.reset();
  }
}

void HostTunnelManager::System::askPermission(std::function<void(bool allowed)> answer) {
  // Without a prompt nobody can agree, so the answer is a refusal.
  if (!prompt_) return answer(false);
  // Set before the call because a prompt may answer at once, as alertPermissionPrompt does when it
  // cannot present. Set afterwards, the flag would stay true and block later new configurations. A
  // prompt must answer for the same reason.
  askingPermission_ = true;
  std::weak_ptr<System> weak = weak_from_this();
  prompt_("\"" + options_.applicationName + "\" Would Like to Add VPN Configurations",
          "All network activity on this device may be filtered or monitored when using VPN.",
          [weak, answer = std::move(answer)](bool allowed) {
            if (std::shared_ptr<System> system = weak.lock()) system->askingPermission_ = false;
            answer(allowed);
          });
}

void HostTunnelManager::System::addNew(
    Settings settings, const std::function<void(std::string, std::optional<std::string>)>& done) {
  Saved saved;
  // With one entry named tunnel-2 the counter starts at 2; that name is taken, so the new entry
  // becomes tunnel-3.
  do {
    saved.identifier = "tunnel-" + std::to_string(nextIdentifier_++);
  } while (find(saved.identifier));
  saved.settings = std::move(settings);
  saved.status = VpnStatus::Disconnected;
  saved.statusDate = options_.clock.now();
  saved_.push_back(saved);
  // The entry must be in saved_ for write to include it, so a failure takes it out again and
  // memory matches the file.
  if (!write()) {
    saved_.pop_back();
    done("", kSaveFailed);
    return;
  }
  // Runs before the notification because it gives the copy its identifier. An observer that then
  // asks the copy's connection sees Disconnected, not Invalid.
  done(saved.identifier, std::nullopt);
  // The connection exists from now on: Invalid turned Disconnected.
  options_.notifications.post(kVpnStatusDidChangeNotification);
}

void HostTunnelManager::System::save(
    std::string identifier, Settings settings,
    std::function<void(std::string identifier, std::optional<std::string> error)> done) {
  if (options_.fault == TunnelFault::Save) return done(identifier, kSaveFailed);
  if (!settings.protocol) return done(identifier, kInvalid);
  // An existing configuration is replaced without asking the user. Only its settings change: a
  // running connection keeps its status, even if the new settings disable it.
  if (Saved* saved = find(identifier)) {
    // Kept so that a failed write can be undone and later starts do not use settings that were
    // reported as not saved.
    const Settings previous = saved->settings;
    saved->settings = std::move(settings);
    if (write()) return done(identifier, std::nullopt);
    saved->settings = previous;
    return done(identifier, kSaveFailed);
  }
  if (askingPermission_) return done(identifier, kSavePending);
  std::weak_ptr<System> weak = weak_from_this();
  // The answer may come much later. The settings were taken by value, so edits made to the copy
  // while the user decides are not part of this save.
  askPermission([weak, settings = std::move(settings), done](bool allowed) {
    std::shared_ptr<System> system = weak.lock();
    if (!system || !allowed) return done("", kPermissionDenied);
    system->addNew(settings, done);
  });
}

// Returns true once connecting has begun, not when connected. `error` may be null and is written
// only on a refusal.
bool HostTunnelManager::System::start(const std::string& identifier,
                                      const std::optional<Dictionary>& options,
                                      std::string* error) {
  Saved* saved = find(identifier);
  // The order matters: the null test comes first, as the other two read through the pointer.
  const char* refusal = !saved                      ? kNotSaved
                        : !saved->settings.enabled  ? kDisabled
                        : !saved->settings.protocol ? kInvalid
                                                    : nullptr;
  if (refusal) {
    if (error) *error = refusal;
    return false;
  }
  // A repeated start succeeds without effect, and its options are ignored. A start while
  // disconnecting goes on, and the pending step to Disconnected is dropped.
  if (saved->status == VpnStatus::Connecting || saved->status == VpnStatus::Connected) return true;
  // Stored before the transition, because enter passes them to the provider when Connected is
  // reached.
  saved->startOptions = options;
  enter(identifier, VpnStatus::Connecting);
  // Must follow enter, which bumps the generation that enterLater captures. Starting from 0, the
  // timer holds 1; a stop makes it 2, so the timer finds 1 != 2 and does nothing.
  enterLater(identifier, VpnStatus::Connected, kConnectSeconds);
  return true;
}

// Does nothing unless the connection is up or coming up, so a second stop does not restart the
// wait.
void HostTunnelManager::System::stop(const std::string& identifier) {
  Saved* saved = find(identifier);
  if (!saved || (saved->status != VpnStatus::Connecting && saved->status != VpnStatus::Connected))
    return;
  enter(identifier, VpnStatus::Disconnecting);
  enterLater(identifier, VpnStatus::Disconnected, kDisconnectSeconds);
}

void HostTunnelManager::System::enter(const std::string& identifier, VpnStatus status) {
  Saved* saved = find(identifier);
  if (!saved) return;
  // Remembered because stopTunnel below depends on the status being left.
  const VpnStatus before = saved->status;
  saved->status = status;
  saved->statusDate = options_.clock.now();
  ++saved->generation;
  if (status == VpnStatus::Connected)
    saved->connectedDate = saved->statusDate;
  else
    saved->connectedDate.reset();
  // Ends an earlier fault's report, so a faked status lasts until the next change only.
  saved->reported.reset();
  if (!faultReported_ &&
      (options_.fault == TunnelFault::Invalid || options_.fault == TunnelFault::Reasserting)) {
    faultReported_ = true;
    // Only what status() shows is replaced; the true status, the timers and the provider go on as
    // usual.
    saved->reported =
        options_.fault == TunnelFault::Invalid ? VpnStatus::Invalid : VpnStatus::Reasserting;
  }
  // The connection goes on in memory when the file cannot be written; a later change retries.
  write();
  // The provider is told before the notification is posted, so an observer finds it already
  // started or stopped. Connecting and Disconnecting do not reach it.
  if (provider_ && saved->settings.protocol) {
    if (status == VpnStatus::Connected)
      provider_->startTunnel(*saved->settings.protocol, saved->startOptions);
    if (status == VpnStatus::Disconnected && before != VpnStatus::Disconnected)
      provider_->stopTunnel();
  }
  options_.notifications.post(kVpnStatusDidChangeNotification);
}

void HostTunnelManager::System::enterLater(const std::string& identifier, VpnStatus status,
                                           double seconds) {
  Saved* saved = find(identifier);
  if (!saved) return;
  std::weak_ptr<System> weak = weak_from_this();
  // Captures the identifier and not the Saved pointer, since saved_ may have been reallocated by
  // the time the step runs.
  options_.mainQueue.postAfter(seconds, [weak, identifier, status, generation = saved->generation] {
    std::shared_ptr<System> system = weak.lock();
    if (!system) return;
    Saved* current = system->find(identifier);
    if (current && current->generation == generation) system->enter(identifier, status);
  });
}

void HostTunnelManager::System::setProvider(std::unique_ptr<HostTunnelProvider> provider) {
  // The previous provider is destroyed here without a stopTunnel call.
  provider_ = std::move(provider);
  if (!provider_) return;
  // Brings a provider set late up to date: connections already up, including those restored from
  // the file, would otherwise never start it.
  for (const Saved& saved : saved_)
    if (saved.status == VpnStatus::Connected && saved.settings.protocol)
      provider_->startTunnel(*saved.settings.protocol, saved.startOptions);
}

namespace {

using System = HostTunnelManager::System;

// The connection of one copy: the system's connection of the configuration the copy was saved
// as (Invalid while it is not saved).
class HostVpnConnection : public VpnConnection {
 public:
  HostVpnConnection(std::weak_ptr<System> system, const std::string& identifier)
      : system_(std::move(system)), identifier_(identifier) {}

  // Prefers a fault's report over the true status, while connectedDate goes by the true one.
  VpnStatus status() const override {
    const Saved* saved = current();
    if (!saved) return VpnStatus::Invalid;
    return saved->reported.value_or(saved->status);
  }
  std::optional<Date> connectedDate() const override {
    const Saved* saved = current();
    return saved && saved->status == VpnStatus::Connected ? saved->connectedDate : std::nullopt;
  }
  bool startVPNTunnel(const std::optional<Dictionary>& options, std::string* error) override {
    std::shared_ptr<System> system = system_.lock();
    if (!system) {
      if (error) *error = kNotSaved;
      return false;
    }
    return system->start(identifier_, options, error);
  }
  void stopVPNTunnel() override {
    if (std::shared_ptr<System> system = system_.lock()) system->stop(identifier_);
  }

 private:
  // Looks the entry up at each call, so the connection follows later changes and holds no pointer
  // into the list.
  const Saved* current() const {
    std::shared_ptr<System> system = system_.lock();
    return system && !identifier_.empty() ? system->find(identifier_) : nullptr;
  }

  std::weak_ptr<System> system_;
  // Refers to the member of the owning HostTunnelProviderManager, so the connection turns from
  // Invalid to a real one as soon as a save fills that string. It must not outlive that object.
  const std::string& identifier_;
};

// A copy of one configuration, as the application edits it.
class HostTunnelProviderManager : public TunnelProviderManager,
                                  public std::enable_shared_from_this<HostTunnelProviderManager> {
 public:
  // connection_ is given the member identifier_, not the parameter, because it keeps a reference
  // to it.
  HostTunnelProviderManager(std::weak_ptr<System> system, std::string identifier, Settings settings)
      : system_(system),
        identifier_(std::move(identifier)),
        settings_(std::move(settings)),
        connection_(system, identifier_) {}

  bool isEnabled() const override { return settings_.enabled; }
  // Like the other setters, changes this copy only. A start checks the saved settings, so enabling
  // has no effect on it until the copy is saved.
  void setEnabled(bool enabled) override { settings_.enabled = enabled; }
  bool isOnDemandEnabled() const override { return settings_.onDemandEnabled; }
  void setOnDemandEnabled(bool enabled) override { settings_.onDemandEnabled = enabled; }
  const std::optional<TunnelProviderProtocol>& protocolConfiguration() const override {
    return settings_.protocol;
  }
  void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol) override {
    settings_.protocol = std::move(protocol);
  }
  const std::string& localizedDescription() const override {
    return settings_.localizedDescription;
  }
  void setLocalizedDescription(std::string description) override {
    settings_.localizedDescription = std::move(description);
  }
  VpnConnection& connection() override { return connection_; }

  // The completion runs later from the main queue, never inside this call, and is not run once the
  // System is gone. The copy is held weakly: dropping it while the user is being asked does not
  // cancel the save.
  void saveToPreferences(Completion completion) override {
    std::shared_ptr<System> system = system_.lock();
    if (!system) return;
    std::weak_ptr<HostTunnelProviderManager> weak = weak_from_this();
    system->save(identifier_, settings_,
                 [system = system_, weak, completion = std::move(completion)](
                     std::string identifier, std::optional<std::string> error) {
                   // Done at once and not in the posted task, because addNew announces the new
                   // connection right after this callback returns.
                   if (std::shared_ptr<HostTunnelProviderManager> self = weak.lock();
                       self && !error)
                     self->identifier_ = identifier;
                   if (std::shared_ptr<System> alive = system.lock())
                     alive->post([completion, error] {
                       if (completion) completion(error);
                     });
                 });
  }

  // Replaces the copy's settings, unsaved edits included, with the saved ones. On an error they
  // stay as they were. The result is settled now and only its report is queued.
  void loadFromPreferences(Completion completion) override {
    std::shared_ptr<System> system = system_.lock();
    if (!system) return;
    std::optional<std::string> error;
    if (system->loadFails())
      error = kLoadFailed;
    else if (const Saved* saved = system->find(identifier_))
      settings_ = saved->settings;
    else
      error = kNotSaved;
    system->post([completion = std::move(completion), error] {
      if (completion) completion(error);
    });
  }

 private:
  std::weak_ptr<System> system_;
  // Empty until the copy is saved.
  std::string identifier_;
  Settings settings_;
  // Declared after identifier_, so the string it refers to is constructed before it and destroyed
  // after it.
  HostVpnConnection connection_;
};

}  // namespace

// Reads the list anew at every start, so a changed list takes effect at the next connection.
// Without a reader a default Value is stored.
void DomainListTunnelProvider::startTunnel(const TunnelProviderProtocol& /*protocol*/,
                                           const std::optional<Dictionary>& /*options*/) {
  domains_ = readList_ ? readList_() : Value();
}

void DomainListTunnelProvider::stopTunnel() {
  domains_.reset();
}

HostTunnelManager::HostTunnelManager(Options options)
    : system_(std::make_shared<System>(std::move(options))) {
  // Needs the shared_ptr made above: the timers it sets hold the System through weak_from_this.
  system_->finishInterruptedTransitions();
}

HostTunnelManager::~HostTunnelManager() = default;

// Hands out fresh copies at each call, so edits to one are not seen in another until they are
// saved and loaded. After a load fault the list is empty and the error is set.
void HostTunnelManager::loadAllFromPreferences(LoadAllCompletion completion) {
  std::vector<std::shared_ptr<TunnelProviderManager>> managers;
  std::optional<std::string> error;
  if (system_->loadFails()) {
    error = kLoadFailed;
  } else {
    for (const Saved& saved : system_->saved())
      managers.push_back(
          std::make_shared<HostTunnelProviderManager>(system_, saved.identifier, saved.settings));
  }
  system_->post([completion = std::move(completion), managers = std::move(managers), error] {
    if (completion) completion(managers, error);
  });
}

// The empty identifier marks the copy as unsaved: its connection reads Invalid, and its first save
// asks for permission.
std::shared_ptr<TunnelProviderManager> HostTunnelManager::makeManager() {
  return std::make_shared<HostTunnelProviderManager>(system_, std::string(), Settings{});
}

void HostTunnelManager::setPermissionPrompt(PermissionPrompt prompt) {
  system_->setPrompt(std::move(prompt));
}

void HostTunnelManager::setProvider(std::unique_ptr<HostTunnelProvider> provider) {
  system_->setProvider(std::move(provider));
}

// The pointer is not owned by the caller and ends with the next setProvider; it is null when no
// provider is set.
HostTunnelProvider* HostTunnelManager::provider() const {
  return system_->provider();
}

// Gives the true status, without a fault's report, and nothing when no configuration is saved.
std::optional<HostTunnelManager::TunnelState> HostTunnelManager::firstTunnel() const {
  if (system_->saved().empty()) return std::nullopt;
  const Saved& first = system_->saved().front();
  return TunnelState{first.status, first.connectedDate};
}

const std::filesystem::path& HostTunnelManager::file() const {
  return system_->options().file;
}

std::optional<std::filesystem::path> HostTunnelManager::movedAside() const {
  return system_->movedAside();
}

HostTunnelManager::PermissionPrompt alertPermissionPrompt(
    std::function<ui::ViewController*()> presenter) {
  return [presenter = std::move(presenter)](const std::string& title, const std::string& message,
                                            std::function<void(bool)> answer) {
    ui::ViewController* front = presenter ? presenter() : nullptr;
    // Refuses at once when there is nothing to present on or something is already presented, so
    // the caller still gets its answer.
    if (!front || front->presentedViewController()) return answer(false);
    auto alert = std::make_shared<ui::AlertController>(title, message);
    // Each action keeps its own copy of `answer`, which must last until the user chooses, long
    // after this function has returned.
    alert->addAction({"Don't Allow", ui::AlertActionStyle::Cancel, [answer] { answer(false); }});
    alert->addAction({"Allow", ui::AlertActionStyle::Default, [answer] { answer(true); }});
    front->present(std::move(alert), true);
  };
}

}  // namespace vantrel
