#include <cstdio>

#include "command_line_platform.h"
#include "commands.h"
#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/read_file.h"

namespace vantrel::app {

namespace {

constexpr std::size_t kListedRejections = 100;

std::optional<std::filesystem::path> sharedRulesFile(HostPlatform& platform) {
  std::optional<std::filesystem::path> container =
      platform.application().containerURLForSecurityApplicationGroupIdentifier(
          platform.config().applicationGroup());
  if (!container) return std::nullopt;
  return *container / "Blocker.json";
}

// `vantrel rules check [FILE]`: the browser's judgement of a rules file, one line per problem.
int runCheck(HostPlatform& platform, const Arguments& arguments) {
  std::optional<std::filesystem::path> file =
      arguments.empty() ? sharedRulesFile(platform) : std::filesystem::path(arguments[0]);
  const std::size_t limit = contentRuleLimit(platformVersion(platform.device()));
  RuleListCheck check;
  check.limit = limit;
  std::string bytes;
  if (!file) {
    check.fileReason = "the application group has no shared container";
  } else if (FileRead read = readWholeFile(*file, bytes); read != FileRead::Read) {
    check.fileReason = read == FileRead::Missing ? "no such file" : "the file cannot be read";
  } else {
    check = compileRuleList(bytes, limit, nullptr, kListedRejections);
  }
  for (const RuleRejection& rejection : check.rejections)
    std::printf("rule %zu: %s\n", rejection.index, rejection.reason.c_str());
  if (check.rejectedCount > check.rejections.size())
    std::printf("... and %zu more\n", check.rejectedCount - check.rejections.size());
  if (check.fileReason) std::printf("file: %s\n", check.fileReason->c_str());
  std::printf("%zu rules, limit %zu: %s\n", check.ruleCount, check.limit,
              check.accepted() ? "ok" : "rejected");
  return check.accepted() ? 0 : 1;
}

int usage() {
  std::fputs("usage: vantrel rules check [FILE]\n", stderr);
  return 2;
}

int runRules(const Arguments& arguments) {
  if (arguments.empty()) return usage();
  const std::string verb = arguments[0];
  const Arguments rest(arguments.begin() + 1, arguments.end());
  if (verb != "check" || rest.size() > 1) return usage();
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  return runCheck(host->platform(), rest);
}

const bool registered = registerCommand(
    {"rules",
     "check [FILE]: judge a rules file (default: the shared Blocker.json) as the browser does",
     &runRules});

}  // namespace

}  // namespace vantrel::app
