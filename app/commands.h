#pragma once

#include <string>
#include <vector>

namespace vantrel::app {

using Arguments = std::vector<std::string>;

// One subcommand of `vantrel`. `run` gets the arguments after the name and returns the process's
// exit status. The command named "" runs when no subcommand is given (the application window).
struct Command {
  std::string name;
  std::string help;
  int (*run)(const Arguments& arguments);
};

// The help of the command named "", the window (run by `vantrel-window`, which the launcher
// `vantrel` becomes).
inline constexpr const char* kWindowCommandHelp =
    "open the application window (--drive: headless, commands on stdin)";

// Each command file registers its command at static initialisation:
//   static const bool registered = registerCommand({"identity", "...", &runIdentity});
bool registerCommand(Command command);
const std::vector<Command>& registeredCommands();

// True, after naming them on standard error ("vantrel COMMAND: unexpected extra words: ..."),
// when `arguments` holds more than `expected` words.
bool refuseExtraWords(const std::string& command, const Arguments& arguments, std::size_t expected);

}  // namespace vantrel::app
