/*
 * Turns the page's switch states into a set of bundled rule files to merge, and a server reply
 * into one stored dictionary of lists. Both paths walk kFilterCategories, so that catalogue
 * decides which resource, reply field and group key belong together. The merge reads bundle
 * resources, not the lists the fetch stores.
 */
#include "contentblock/content_blocker_lists.h"

#include "contentblock/filter_categories.h"
#include "net/net_manager.h"
#include "net/sar_data.h"
#include "platform/bundle.h"
#include "platform/platform.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

void mergeEnabledCategories(const Value& switchList) {
  std::vector<std::string> paths = ContentBlockerLists::enabledRuleResources(switchList);
  if (paths.empty()) return;
  DataManager::mergeFilterListToFile(paths);
}

}  // namespace

std::vector<std::string> ContentBlockerLists::enabledRuleResources(const Value& switchList) {
  std::vector<std::string> paths;
  for (const FilterCategory& category : kFilterCategories) {
    const Value& state = switchList[category.index];
    // The type test comes first so that a null or a string is off whatever boolValue() would make
    // of it. For [1, 0, true] the paths of AdsBlockList and ImageBlockList are returned.
    if (!state.isNumber() || !state.boolValue()) continue;
    auto path = platform().bundle().pathForResource(std::string(category.ruleResource),
                                                    std::string(kRuleResourceType));
    if (path) paths.push_back(path->string());
  }
  return paths;
}

void ContentBlockerLists::handleContentBlocker(const Value& switchList) const {
  mergeEnabledCategories(switchList);
}

void ContentBlockerLists::handleContentBlockerOnWorker(Value switchList, Task then) const {
  platform().backgroundWorker().post([switchList = std::move(switchList), then = std::move(then)] {
    mergeEnabledCategories(switchList);
    if (then) then();
  });
}

void ContentBlockerLists::fetchDataFromServer(ListFetchHandled handled) const {
  NetManager::requestSafariDatas([handled = std::move(handled)](const Value& reply) {
    ListFetchResult result = storeServerLists(reply);
    if (handled) handled(result);
  });
}

ContentBlockerLists::ListFetchResult ContentBlockerLists::storeServerLists(const Value& reply) {
  using Kind = ListFetchResult::Kind;
  const SarData record(reply);
  if (!record.status()) return {Kind::NotSuccess, std::nullopt};
  Dictionary lists;
  for (const FilterCategory& category : kFilterCategories) {
    const Value& list = (record.*category.serverList)();
    // Leaving here drops the lists gathered so far; the store is written only once the loop has
    // found them all. The reply key is reported, which can differ from the group key: "privacy" is
    // stored under "privacys".
    if (list.isNull()) return {Kind::MissingList, std::string(category.replyKey)};
    lists.emplace(category.groupKey, list);
  }
  if (!DataManager::setGroupData(Value(std::move(lists)), keys::kContentBlockerList))
    return {Kind::NotStored, std::nullopt};
  return {Kind::Stored, std::nullopt};
}

}  // namespace vantrel
