#include "shell_test_platform.h"

#include <gtest/gtest.h>

#include "pages/page_controllers.h"
#include "platform/host/curl_https_client.h"
#include "platform/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "shell/tab_pages.h"

// Qt paints with threads of its own pool, synchronised inside Qt's libraries, which are not
// built for ThreadSanitizer; what it reports there is not the application's.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace vantrel::testing {

// The real client, counting the exchanges whose completion has returned.
class ShellPlatform::AnsweringClient : public HttpsClient {
 public:
  AnsweringClient(const std::filesystem::path& caFile, std::atomic<int>& answered)
      : client_(caFile), answered_(answered) {}
  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override {
    // The count, not this client: a reply posted before the client went runs after it.
    client_.send(
        std::move(request), std::move(delegate), delegateQueue,
        [&answered = answered_, completion = std::move(completion)](HttpResponse response) {
          completion(std::move(response));
          ++answered;
        });
  }

 private:
  CurlHttpsClient client_;
  std::atomic<int>& answered_;
};

ShellPlatform::ShellPlatform() {
  for (const char* key : {"TBC_NO0", "TBC_NO1", "TBC_NO2", "PleaseWait", "FPC_NO0", "FPC_NO1",
                          "Cancel", "ADBC_NO0", "SABC_NO0", "MEVC_NO0"})
    fakeBundle.strings[key] = std::string("[") + key + "]";
  registerShellControllers(qtUi.controllers());
  registerPageControllers(qtUi.controllers());
}

ShellPlatform::~ShellPlatform() {
  delegate.window.reset();
  pump();
  // The client goes (cancelling what is in flight) while the loop it posts to still exists.
  real_.reset();
  // A reply it posted before it went runs now, while this is still the process's platform.
  pump();
}

HttpsClient& ShellPlatform::httpsClient() {
  if (real_) return *real_;
  return https;
}

void ShellPlatform::useServer(const DevserverProcess& server) {
  appConfig.serverHost = server.host();
  appConfig.payloadKey = kDevserverPayloadKey;
  appConfig.signatureSalt = kDevserverSignatureSalt;
  real_ = std::make_unique<AnsweringClient>(server.caFile(), answered_);
}

bool ShellPlatform::waitForAnswers(int count) {
  const bool done = loop.runUntil([&] { return answered_ >= count; });
  pump();
  return done;
}

void ShellPlatform::onMain(std::function<void()> task) {
  loop.mainQueue().post(std::move(task));
  pump();
}

void ShellPlatform::launch(const std::function<void()>& atLaunch) {
  bool launched = false;
  onMain([&] {
    launched = ui::launchApplication(qtUi, delegate, kMainDescription);
    if (launched && atLaunch) atLaunch();
  });
  ASSERT_TRUE(launched);
}

TabBarController& ShellPlatform::tabs() {
  return dynamic_cast<TabBarController&>(*delegate.window->rootViewController());
}

ui::NavigationController& ShellPlatform::selectedStack() {
  return dynamic_cast<ui::NavigationController&>(*tabs().selectedViewController());
}

void ShellPlatform::post(const std::string& notification) {
  notifications.post(notification);
  pump();
}

std::vector<std::string> tabTitles(ui::TabContainer& tabs) {
  std::vector<std::string> titles;
  for (ui::TabBarItem* item : tabs.tabBar().items()) titles.push_back(item->title());
  return titles;
}

std::vector<ui::View*> subviewsNamed(ui::View& view, const std::string& objectName) {
  std::vector<ui::View*> found;
  for (ui::View* subview : view.subviews())
    if (subview->objectName() == objectName) found.push_back(subview);
  return found;
}

}  // namespace vantrel::testing
