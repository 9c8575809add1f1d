#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "commands.h"

// QtMultimedia's audio output (the tutorial videos) leaves PulseAudio's and GLib's connection
// state behind at exit, and Fontconfig its caches; in a leak-checked build none of it is ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpulse.so\nleak:libglib-2.0.so\n";
}

namespace vantrel::app {

namespace {
// The local static is built on the first call, so a command registered during static
// initialisation finds a ready list, whatever order the files are initialised in.
std::vector<Command>& table() {
  static std::vector<Command> commands;
  return commands;
}

void printUsage(std::FILE* to) {
  std::fprintf(to, "usage: vantrel [COMMAND] [ARGS...]\n");
  for (const Command& c : table())
    std::fprintf(to, "  %-14s %s\n", c.name.empty() ? "(none)" : c.name.c_str(), c.help.c_str());
  std::fprintf(to, "  %-14s %s\n", "help", "print this list (also --help, -h)");
}

bool isHelp(const std::string& word) {
  return word == "help" || word == "--help" || word == "-h";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers check (for leaks, above all) as the process exits.
constexpr bool kQuickExit = false;
#else
constexpr bool kQuickExit = true;
#endif

// A command has finished its work, its own objects included, when it returns: what is left are
// the exit handlers and static destructors of the libraries (OpenSSL frees every table it
// built), which take longer than a short command's own end. Its output is written first.
int endProcess(int status) {
  if (!kQuickExit) return status;
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
}  // namespace

bool registerCommand(Command command) {
  table().push_back(std::move(command));
  return true;
}

const std::vector<Command>& registeredCommands() {
  return table();
}

bool refuseExtraWords(const std::string& command, const Arguments& arguments,
                      std::size_t expected) {
  if (arguments.size() <= expected) return false;
  std::string extra;
  for (std::size_t i = expected; i < arguments.size(); ++i) extra += " " + arguments[i];
  std::fprintf(stderr, "vantrel %s: unexpected extra words:%s\n", command.c_str(), extra.c_str());
  return true;
}

}  // namespace vantrel::app

int main(int argc, char** argv) {
  using namespace vantrel::app;
  Arguments arguments(argv + 1, argv + argc);
  if (!arguments.empty() && isHelp(arguments.front())) {
    if (refuseExtraWords(arguments.front(), arguments, 1)) return 2;
    printUsage(stdout);
    return 0;
  }
  std::string name;
  // Options (like --drive) go to the application window's command.
  if (!arguments.empty() && arguments.front().rfind("-", 0) != 0) {
    name = arguments.front();
    arguments.erase(arguments.begin());
  }
  for (const Command& command : registeredCommands())
    if (command.name == name) return endProcess(command.run(arguments));
  std::fprintf(stderr, "vantrel: unknown command %s (vantrel help lists them)\n", name.c_str());
  return 2;
}
