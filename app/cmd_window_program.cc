// The commands program with no command (or only options, such as --drive): the application
// window, which `vantrel-window` beside this program runs (the launcher `vantrel` goes there
// directly). This process becomes it, keeping its process id, standard streams and environment,
// so that callers see no difference; the other commands run without loading the toolkit.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "embedded_devserver.h"

namespace vantrel::app {

namespace {

int runWindowProgram(const Arguments& arguments) {
  const std::string program = (executableFolder() / "vantrel-window").string();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "vantrel: the window program %s cannot run: %s (build it first)\n",
               program.c_str(), std::strerror(errno));
  return 1;
}

const bool registered = registerCommand({"", kWindowCommandHelp, &runWindowProgram});

}  // namespace

}  // namespace vantrel::app
