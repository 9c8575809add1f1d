#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/queue.h"
#include "platform/value.h"

namespace vantrel {

// The list work behind the content-blocker page: merging the rule resources of the enabled
// categories into the rules file the extension reads, and fetching the server's category lists
// into the shared group store for it. The page holds one; it keeps no state of its own, so work
// posted by it does not depend on its lifetime.
class ContentBlockerLists {
 public:
  // The paths of the rule resources of the categories that are on in `switchList` (the switch
  // states by category index), in index order. An element is on only when it is a boolean or a
  // number with the value true; anything else, and an element past the end, is off. A resource
  // missing from the bundle is left out.
  static std::vector<std::string> enabledRuleResources(const Value& switchList);

  // Merges the rule resources of the categories on in `switchList` into the rules file; when
  // none is on, nothing is merged and the file keeps its last content. Runs the merge on the
  // calling thread: call it on the background worker.
  void handleContentBlocker(const Value& switchList) const;

  // Posts handleContentBlocker(switchList), then `then` (when set), to the background worker and
  // returns at once. `switchList` is a snapshot: later changes of the page's list do not reach
  // it. Safe from any thread; the worker is serial, so merges never overlap and run in the order
  // of these calls, each followed by its `then`.
  void handleContentBlockerOnWorker(Value switchList, Task then = nullptr) const;

  // How a "listAafari" reply was handled.
  struct ListFetchResult {
    enum class Kind {
      Stored,       // "ContentBlockerList" now holds the reply's seven lists
      NotSuccess,   // the reply's "success" read false; the stored lists stay
      MissingList,  // a list was absent or null (missingReplyKey names the first); they stay
      NotStored,    // the group store refused the lists (a JSON null inside one, nesting too
                    // deep) or could not save them; the stored lists stay
    };
    Kind kind;
    std::optional<std::string> missingReplyKey;
  };
  using ListFetchHandled = std::function<void(const ListFetchResult& result)>;

  // Starts the "listAafari" call and returns at once. A reply whose status is true and that
  // holds all seven lists replaces "ContentBlockerList" in the shared group store as a whole, a
  // dictionary of the lists under the categories' group keys, as received; any other reply, and
  // lists the store refuses or fails to save, change nothing. A failed call changes nothing and
  // reports nothing. Call on the main queue; the reply is handled there.
  void fetchDataFromServer() const { fetchDataFromServer(nullptr); }
  // The same; `handled` (when set) runs after a reply has been handled, not after a failed call.
  void fetchDataFromServer(ListFetchHandled handled) const;

  // What fetchDataFromServer does with a reply that arrived.
  static ListFetchResult storeServerLists(const Value& reply);
};

}  // namespace vantrel
