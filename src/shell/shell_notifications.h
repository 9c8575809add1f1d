#pragma once

namespace vantrel {

// Posted on the main queue, with no object, when the server's remote switch turns the tunnel
// blocker page on (the update check); the tab container and the settings menu observe it.
inline constexpr const char* kOpenNotification = "OpenNotification";

}  // namespace vantrel
