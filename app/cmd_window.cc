// The application window: `vantrel` opens it, `vantrel --drive` runs it headless from commands on
// standard input (both through the program `vantrel-window`, which this file is the command of).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "commands.h"
#include "drive.h"
#include "embedded_devserver.h"
#include "pages/page_controllers.h"
#include "platform/crypto.h"
#include "platform/host/curl_https_client.h"
#include "platform/host/host_platform.h"
#include "platform/host/processor_placement.h"
#include "platform/host/qt/other_app_screen.h"
#include "platform/host/qt/qt_main_queue.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/window.h"
#include "platform/host/settings.h"
#include "platform/host/tunnel_provider_process.h"
#include "platform/manual_loop.h"
#include "platform/system_clock.h"
#include "platform/ui/application_delegate.h"
#include "shell/app_delegate.h"
#include "shell/tab_pages.h"
#include "tunnel/tunnel_pages.h"

namespace vantrel::app {

namespace {

int quitPipe[2] = {-1, -1};

void requestQuit(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// Ends the window's event loop on SIGINT and SIGTERM, so that the application winds down (and
// stops the reference server) as when its window closes.
void quitOnSignals(QApplication& application) {
  if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
  struct sigaction action {};
  action.sa_handler = requestQuit;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

constexpr const char* kHeadlessHint =
    "to run it without a display, use vantrel --drive (commands on standard input; see the "
    "README)";

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Whether the platform Qt will load has what it connects to. Qt itself would abort (and dump
// core) with advice about reinstalling the application.
bool displayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = chosen ? chosen : "";
  if (platform.empty()) return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
  if (platform.rfind("xcb", 0) == 0) return isSet("DISPLAY");
  if (platform.rfind("wayland", 0) == 0) return isSet("WAYLAND_DISPLAY");
  return true;
}

// Should Qt still find no usable platform, it says so plainly and exits without a core dump.
void exitOnQtFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  // Qt's own text advises reinstalling, which would not help.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::fprintf(stderr,
               "vantrel: the window cannot open: Qt found no usable display platform%s%s; %s\n",
               platform ? " for QT_QPA_PLATFORM=" : "", platform ? platform : "", kHeadlessHint);
  std::_Exit(1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers check (for leaks, above all) as the process exits.
constexpr bool kQuickExit = false;
#else
constexpr bool kQuickExit = true;
#endif

// Once the application has ended, everything it writes is written: the process ends without the
// exit handlers and destructors of its eighty libraries (OpenSSL's, Qt's, ...), which would take
// longer than the rest of its end.
[[noreturn]] void endProcess(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

int runApplication(const Arguments& arguments) {
  bool drive = false;
  for (const std::string& argument : arguments) {
    if (argument == "--drive") {
      drive = true;
    } else if (argument.rfind("-", 0) == 0) {
      std::fprintf(stderr, "vantrel: unknown option %s (vantrel help lists the commands)\n",
                   argument.c_str());
      return 2;
    } else {
      std::fprintf(stderr, "vantrel: unexpected word %s after the options\n", argument.c_str());
      return 2;
    }
  }
  // Headless unless a platform is asked for.
  if (drive && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!displayAvailable()) {
    std::fprintf(stderr,
                 "vantrel: the application window needs a display (DISPLAY or "
                 "WAYLAND_DISPLAY); %s\n",
                 kHeadlessHint);
    return 1;
  }

  std::string error;
  std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }
  // Without a server of its own the application brings the reference server, started before
  // any thread of this process. It starts while the toolkit and the first page load; the first
  // request waits for it.
  std::unique_ptr<EmbeddedDevserver> devserver;
  if (settings->config.serverHost.empty()) {
    devserver = EmbeddedDevserver::launch(settings->dataRoot / "devserver", error);
    if (!devserver) {
      std::fprintf(stderr, "vantrel: %s\n", error.c_str());
      return 1;
    }
    settings->config.serverHost = devserver->host();
    if (!settings->extraCaFile) settings->extraCaFile = devserver->caFile();
  }

  // OpenSSL's tables of algorithms, which it builds at their first use (the platform's start
  // makes it, for the device's identifier), are built beside the toolkit's start.
  std::jthread cryptoPreparing(prepareCrypto);
  moveOffThisProcessor(cryptoPreparing);

  int argc = 1;
  char name[] = "vantrel";
  char* argv[] = {name, nullptr};
  const QtMessageHandler qtMessages = qInstallMessageHandler(exitOnQtFatal);
  QApplication application(argc, argv);
  qInstallMessageHandler(qtMessages);

  // Headless, time is virtual: it moves with the driver's `advance`.
  ManualLoop virtualTime;
  qt::QtMainQueue qtQueue;
  SystemClock systemClock;
  Queue& mainQueue = drive ? virtualTime.mainQueue() : static_cast<Queue&>(qtQueue);
  Clock& clock = drive ? static_cast<Clock&>(virtualTime) : systemClock;
  // Taps and other events Qt delivers itself run on this thread outside any queued task; they
  // belong to the main queue all the same, so that requests they start reply there.
  Queue::ThreadDefault guiThread(mainQueue);

  qt::QtUiOptions options;
  options.resources = settings->resources;
  options.screenWidth = settings->device.screenWidth > 0 ? settings->device.screenWidth : 375;
  options.headless = drive;
  options.canSendMail = settings->canSendMail;
  qt::QtUi ui(mainQueue, clock, options);

  // The first request waits for the reference server on the client's thread, after libcurl's
  // load there, while this thread goes on with the first page. (libcurl loads from the first
  // request on, not sooner: while it loads it holds the dynamic loader's lock, which this thread
  // takes too, for each thread-local object it first uses, as building a request does.)
  auto counting = std::make_unique<CountingHttpsClient>(std::make_unique<CurlHttpsClient>(
      settings->extraCaFile, TransferLimits{.maxReplyBytes = settings->maxReplyBytes}, std::nullopt,
      devserver ? devserver->readiness(stderr) : CurlHttpsClient::BeforeFirstTransfer()));
  CountingHttpsClient& requests = *counting;
  // Driven, no program is started for an address: it is recorded for the dump.
  std::vector<std::string> opened;
  HostApplication::Opener recordOpened;
  if (drive) recordOpened = [&opened](const std::string& address) { opened.push_back(address); };
  cryptoPreparing.join();
  auto platform = std::make_unique<HostPlatform>(
      std::move(*settings),
      HostParts{mainQueue, clock, std::move(counting), &ui, std::move(recordOpened)});
  setPlatform(platform.get());
  const std::string blockerIdentifier = platform->config().contentBlockerIdentifier();
  SimulatedContentBlockerManager& blockers = platform->simulatedContentBlockerManager();
  qt::routeAddressesToScreens(
      platform->hostApplication(), ui, platform->hostBundle(), platform->config(),
      {[&] { return blockers.isEnabled(blockerIdentifier); },
       [&](bool enabled) { return blockers.setEnabled(blockerIdentifier, enabled); }});

  platform->hostApplication().setNetworkActivityObserver([&ui](bool visible) {
    if (qt::QtWindow* window = ui.window()) window->setNetworkActivityVisible(visible);
  });
  registerShellControllers(ui.controllers());
  registerPageControllers(ui.controllers());
  registerTunnelControllers(ui.controllers());
  int status = 0;
  {
    AppDelegate delegate;
    HostTunnelManager& tunnels = platform->hostTunnelManager();
    // The system asks over whatever the application shows in front.
    tunnels.setPermissionPrompt(alertPermissionPrompt([&delegate]() -> ui::ViewController* {
      ui::ViewController* front = delegate.window ? delegate.window->rootViewController() : nullptr;
      while (front && front->presentedViewController()) front = front->presentedViewController();
      return front;
    }));
    // The provider extension: the DNS filter beside this program, on the group store's list.
    tunnels.setProvider(std::make_unique<TunnelProviderProcess>(
        executableFolder() / "vantrel-tunnel", platform->settings()));
    ui.setLifecycleHandler(
        [&delegate](ui::LifecycleEvent event) { ui::deliverLifecycleEvent(delegate, event); });
    if (!ui::launchApplication(ui, delegate, kMainDescription)) {
      std::fprintf(stderr, "vantrel: the main interface description could not be loaded\n");
      status = 1;
    } else if (drive) {
      Driver driver(
          ui, virtualTime,
          [&] {
            return requests.inFlight() > 0 || ui.loadsInFlight() > 0 || platform->backgroundBusy();
          },
          opened);
      status = driver.run(std::cin, std::cout);
      driver.settle();
    } else {
      quitOnSignals(application);
      status = application.exec();
    }
    delegate.applicationWillTerminate();
    tunnels.setPermissionPrompt({});
    ui.setLifecycleHandler({});
    delegate.window.reset();
    if (drive) virtualTime.runUntilIdle();
    QCoreApplication::processEvents();
  }
  platform.reset();
  setPlatform(nullptr);
  // No request is left: the server ends while the toolkit winds down.
  if (devserver) devserver->requestStop();
  if (kQuickExit) {
    // Not even the toolkit's own end: its font database, never used by a window left unpainted,
    // would load the whole font configuration only to free it.
    devserver.reset();
    endProcess(status);
  }
  return status;
}

int runWindow(const Arguments& arguments) {
  const int status = runApplication(arguments);
  if (kQuickExit) endProcess(status);
  return status;
}

const bool registered = registerCommand({"", kWindowCommandHelp, &runWindow});

}  // namespace

}  // namespace vantrel::app
