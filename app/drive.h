#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/manual_loop.h"

namespace vantrel::qt {
class QtUi;
}

namespace vantrel::app {

// Counts the requests whose completion has not run yet, for the driver's `wait`.
class CountingHttpsClient : public HttpsClient {
 public:
  explicit CountingHttpsClient(std::unique_ptr<HttpsClient> client) : client_(std::move(client)) {}
  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override;
  int inFlight() const { return inFlight_; }

 private:
  std::unique_ptr<HttpsClient> client_;
  std::atomic<int> inFlight_{0};
};

// Runs the application headless from commands, one a line (see the README's "Driving the
// application headless"): each command is answered with one line starting "ok" or "error:",
// after any lines of its own (the dump). Time is the loop's virtual time.
class Driver {
 public:
  // `opened`: the web and mail addresses the application opened, which a driven run hands to no
  // program; each `dump` begins with one "Opened ADDRESS" line for each, in order.
  // The window, which nothing but a shot looks at, is left unpainted on its screen.
  Driver(qt::QtUi& ui, ManualLoop& loop, std::function<bool()> busy,
         const std::vector<std::string>& opened);

  // Reads commands until "quit" or the end of the input. Returns the process's exit status: 1
  // when any command was answered "error:", else 0.
  int run(std::istream& input, std::ostream& output);
  // Runs one command line; false once it was "quit".
  bool execute(const std::string& line, std::ostream& output);
  // Runs what is due and Qt's pending events until both are quiet.
  void settle();

 private:
  // Qt's pending events, waiting up to `milliseconds` for some.
  void processEvents(int milliseconds = 0);

  qt::QtUi& ui_;
  ManualLoop& loop_;
  std::function<bool()> busy_;
  const std::vector<std::string>& opened_;
  int failures_ = 0;
};

}  // namespace vantrel::app
