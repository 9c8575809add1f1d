#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vantrel::testing {

// `vantrel --drive` as a child process on pipes (posix_spawn, no shell), with the environment
// of this process changed by `environment` (an empty value removes the variable). Not
// thread-safe.
class DrivenApp {
 public:
  explicit DrivenApp(const std::map<std::string, std::string>& environment);
  // Closes its input (which ends the driver) and waits for the process.
  ~DrivenApp();
  DrivenApp(const DrivenApp&) = delete;
  DrivenApp& operator=(const DrivenApp&) = delete;

  bool running() const { return pid_ > 0; }
  // Sends one command and returns the lines of its answer, the final "ok" or "error: ..." line
  // included. Empty when the program ended or said nothing within a long safety limit.
  std::vector<std::string> send(const std::string& command);
  // Sends "quit", closes the input and returns the exit status (-1 when it did not end).
  int quit();
  // What the program wrote on its error output so far (for failure messages).
  std::string errors() const;

 private:
  bool readLine(std::string& line);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string errorFile_;
  std::string buffered_;
};

// The lines of a dump that contain `text`.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text);

}  // namespace vantrel::testing
