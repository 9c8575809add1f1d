#include <cstdio>
#include <string>

#include "commands.h"

namespace vantrel::app {

namespace {
std::vector<Command>& table() {
  static std::vector<Command> commands;
  return commands;
}

int usage() {
  std::fprintf(stderr, "usage: vantrel [COMMAND] [ARGS...]\n");
  for (const Command& c : table())
    std::fprintf(stderr, "  %-14s %s\n", c.name.empty() ? "(none)" : c.name.c_str(),
                 c.help.c_str());
  return 2;
}
}  // namespace

bool registerCommand(Command command) {
  table().push_back(std::move(command));
  return true;
}

const std::vector<Command>& registeredCommands() {
  return table();
}

}  // namespace vantrel::app

int main(int argc, char** argv) {
  using namespace vantrel::app;
  Arguments arguments(argv + 1, argv + argc);
  std::string name;
  // Options (like --drive) go to the application window's command.
  if (!arguments.empty() && arguments.front().rfind("--", 0) != 0) {
    name = arguments.front();
    arguments.erase(arguments.begin());
  }
  if (name == "help") return usage();
  for (const Command& command : registeredCommands())
    if (command.name == name) return command.run(arguments);
  return usage();
}
