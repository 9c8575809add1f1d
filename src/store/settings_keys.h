#pragma once

// The catalogue of every key the application keeps in its stores. Which part of the application
// writes and reads each one is noted beside it; what absence means is the reader's default.
namespace vantrel::keys {

// Settings store (the application's standard defaults domain).

// integer; absent or 0 means 3. Override of the request protocol version; nothing writes it.
inline constexpr const char* kReqVersion = "ReqVersion";
// boolean; absent means false. Remote switch from the update reply: the network-wide blocking
// page is shown.
inline constexpr const char* kOpenAdsPage = "OpenAdsPage";
// boolean; absent means false. The server reported a newer version (only ever set to true).
inline constexpr const char* kNeedUpdate = "NeedUpdate";
// date; absent means an update check is due. When the daily automatic update check last ran.
inline constexpr const char* kAlertUpdateTime = "AlertUpdateTime";
// integer 1, read as a boolean; absent means first launch. The tunnel page's introduction ran.
inline constexpr const char* kNotFirstLaunch = "NotFirstLaunch";
// integer; absent means 0. Count of reports that the tunnel is connected.
inline constexpr const char* kAdsBlockerTimes = "AdsBlockerTimes";
// boolean; absent means false. The content blocker is taken as enabled (platform versions
// below 10 only).
inline constexpr const char* kBlockerStateEnable = "BlockerStateEnable";
// array of seven integers by category index; absent means no counts yet. Switch-on events.
inline constexpr const char* kSafariBlockerTimes = "SafariBlockerTimes";

// The platform's list of the user's preferred languages, read through the settings store.
inline constexpr const char* kAppleLanguages = "AppleLanguages";

// Shared group store (the application group's domain, read by the extensions too).

// array of seven booleans by category index; absent means not yet set up. The category switches.
inline constexpr const char* kSafariSwitch = "SafariSwitch";
// dictionary of the server's seven category lists; absent means no lists. Left for the
// content-blocker extension.
inline constexpr const char* kContentBlockerList = "ContentBlockerList";
// array, as the server sent it; absent means no list. Left for the packet-tunnel provider.
inline constexpr const char* kAdsList = "AdsList";

}  // namespace vantrel::keys
