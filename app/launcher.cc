// `vantrel`: becomes the program that does what was asked (exec: the same process id, standard
// streams and environment), `vantrel-window` beside it for the application window (no command,
// or options only, such as --drive), `vantrel-merge` for the merge and `vantrel-commands` for
// every other command. It loads nothing but the C library: the window does not load the
// commands' libraries first, nor the commands the toolkit's.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool isHelp(const char* word) {
  return std::strcmp(word, "help") == 0 || std::strcmp(word, "--help") == 0 ||
         std::strcmp(word, "-h") == 0;
}

// Options without a command go to the window, as does nothing at all.
bool isWindow(int argc, char** argv) {
  return argc < 2 || (argv[1][0] == '-' && !isHelp(argv[1]));
}

const char* programFor(int argc, char** argv) {
  if (isWindow(argc, argv)) return "vantrel-window";
  // The merge runs often and briefly: it starts without the libraries of the other commands.
  if (std::strcmp(argv[1], "merge") == 0) return "vantrel-merge";
  return "vantrel-commands";
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = programFor(argc, argv);
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  program[length > 0 ? length : 0] = '\0';
  const char* slash = std::strrchr(program, '/');
  const std::size_t folder = slash ? static_cast<std::size_t>(slash - program) + 1 : 0;
  if (folder == 0 || folder + std::strlen(name) >= sizeof program) {
    std::fprintf(stderr, "vantrel: cannot find the folder of this program\n");
    return 1;
  }
  std::strcpy(program + folder, name);
  argv[0] = program;
  ::execv(program, argv);
  std::fprintf(stderr, "vantrel: the %s program %s cannot run: %s (build it first)\n",
               std::strcmp(name, "vantrel-window") == 0 ? "window" : "command", program,
               std::strerror(errno));
  return 1;
}
