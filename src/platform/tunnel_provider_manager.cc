/*
 * Maps a connection status to fixed lowercase text. The results are string literals, so a caller
 * may keep the pointer and must not free it.
 */
#include "platform/tunnel_provider_manager.h"

namespace vantrel {

const char* vpnStatusName(VpnStatus status) {
  switch (status) {
    case VpnStatus::Invalid:
      return "invalid";
    case VpnStatus::Disconnected:
      return "disconnected";
    case VpnStatus::Connecting:
      return "connecting";
    case VpnStatus::Connected:
      return "connected";
    case VpnStatus::Reasserting:
      return "reasserting";
    case VpnStatus::Disconnecting:
      return "disconnecting";
  }
  return "unknown";
}

}  // namespace vantrel
