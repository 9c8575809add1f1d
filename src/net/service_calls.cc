// The named service calls of NetManager: the same envelope, only the service name differs.

#include <utility>

#include "net/net_manager.h"

namespace vantrel {

namespace {

// Runs the call and hands on a reply that arrived; a failed call reports nothing.
void requestReply(const std::string& name, ReplyCompletion completeHandler) {
  NetManager::requestWithName(name, [completeHandler = std::move(completeHandler)](
                                        std::optional<Value> result, std::optional<std::string>) {
    if (result && completeHandler) completeHandler(*result);
  });
}

}  // namespace

void NetManager::requestAdsDatas(ReplyCompletion completeHandler) {
  requestReply("listAds", std::move(completeHandler));
}

void NetManager::requestSafariDatas(ReplyCompletion completeHandler) {
  requestReply("listAafari", std::move(completeHandler));
}

void NetManager::requestTryDatas(ReplyCompletion completeHandler) {
  requestReply("tryOnce", std::move(completeHandler));
}

void NetManager::requestUpInfoDatas(RequestCompletion completeHandler) {
  requestWithName("getUpInfo", std::move(completeHandler));
}

}  // namespace vantrel
