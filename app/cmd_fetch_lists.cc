#include <cstdio>
#include <string>

#include "command_line_platform.h"
#include "commands.h"
#include "contentblock/content_blocker_lists.h"
#include "contentblock/filter_categories.h"
#include "platform/https_client.h"
#include "platform/platform_wrapper.h"
#include "request_diagnosis.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel::app {

namespace {

// Longer than any request may take; only a safety net should the request never end.
constexpr double kGiveUpSeconds = 120;

constexpr const char* kUnchanged = "; the stored lists are unchanged";

// Forwards to another client and reports, after each request's completion has run, that the
// request is over. A failed service call calls no completion of its caller: this is how the
// command learns that it failed.
class EndReportingHttpsClient : public HttpsClient {
 public:
  EndReportingHttpsClient(HttpsClient& target, std::function<void()> ended)
      : target_(target), ended_(std::move(ended)) {}

  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override {
    target_.send(std::move(request), std::move(delegate), delegateQueue,
                 [completion = std::move(completion), ended = ended_](HttpResponse response) {
                   completion(std::move(response));
                   ended();
                 });
  }

 private:
  HttpsClient& target_;
  std::function<void()> ended_;
};

void printStoredLists() {
  const Value stored = DataManager::getGroupDataWithKey(keys::kContentBlockerList);
  std::printf("ContentBlockerList stored:");
  for (const FilterCategory& category : kFilterCategories) {
    const Value& list = stored[category.groupKey];
    std::printf(" %.*s %s", static_cast<int>(category.groupKey.size()), category.groupKey.data(),
                list.isArray() ? std::to_string(list.asArray()->size()).c_str() : "(not a list)");
  }
  std::printf("\n");
}

int report(const ContentBlockerLists::ListFetchResult& result) {
  using Kind = ContentBlockerLists::ListFetchResult::Kind;
  switch (result.kind) {
    case Kind::Stored:
      printStoredLists();
      return 0;
    case Kind::NotSuccess:
      std::fprintf(stderr, "vantrel fetch-lists: the server's reply says it did not succeed%s\n",
                   kUnchanged);
      return 1;
    case Kind::MissingList:
      std::fprintf(stderr, "vantrel fetch-lists: the server's reply has no list \"%s\"%s\n",
                   result.missingReplyKey.value_or("").c_str(), kUnchanged);
      return 1;
    case Kind::NotStored:
      std::fprintf(stderr,
                   "vantrel fetch-lists: the lists could not be saved in the shared store (it "
                   "refused a value in them, or the disk is full)%s\n",
                   kUnchanged);
      return 1;
  }
  return 1;
}

// Runs the content blocker's list fetch once and exits when its reply is handled or the call
// has failed.
int runFetchLists(const Arguments& arguments) {
  if (refuseExtraWords("fetch-lists", arguments, 0)) {
    std::fputs("usage: vantrel fetch-lists\n", stderr);
    return 2;
  }
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::createWithServer();
  if (!host) return 1;

  bool handled = false;
  std::function<void(int)> finish;
  DiagnosingHttpsClient diagnosing(host->platform().httpsClient());
  auto giveUp = [&](const std::string& why) {
    if (handled) return;
    handled = true;
    std::fprintf(stderr, "vantrel fetch-lists: the lists were not fetched: %s%s\n", why.c_str(),
                 kUnchanged);
    finish(1);
  };
  auto failed = [&] {
    const RequestFacts facts = diagnosing.facts();
    std::string why = explainFailure(facts, host->platform().config().payloadKey);
    if (why.empty() && facts.response && facts.response->transportError)
      why = *facts.response->transportError;
    giveUp(why.empty() ? "the server's reply could not be used" : why);
  };
  // What the request layer posts while handling the response runs before this check.
  EndReportingHttpsClient client(diagnosing, [&] { host->mainLoop().post([&] { failed(); }); });
  PlatformWithHttpsClient reporting(host->platform(), client);
  ScopedPlatform scoped(reporting);

  ContentBlockerLists lists;
  return host->run([&](const std::function<void(int)>& runFinish) {
    finish = runFinish;
    lists.fetchDataFromServer([&](const ContentBlockerLists::ListFetchResult& result) {
      if (handled) return;
      handled = true;
      finish(report(result));
    });
    host->mainLoop().postAfter(kGiveUpSeconds, [&] { giveUp("the request did not end in time"); });
  });
}

const bool registered = registerCommand(
    {"fetch-lists", "fetch the browser filter lists into the shared group store", &runFetchLists});

}  // namespace

}  // namespace vantrel::app
