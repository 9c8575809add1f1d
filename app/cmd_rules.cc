/*
 * Checks a content rules file and shows what its rules do to requests. runRules picks the verb and
 * parses the words before it creates a host, so a usage error ends with 2 without one. Both verbs
 * read the file whole, by default Blocker.json in the shared container, and compile it under the
 * limit for the device's platform version. "check" prints the problems found; "match" goes on only
 * with an accepted file, hands its rules to a matcher and prints the answer for one URL or for a
 * batch on standard input.
 */
#include <algorithm>
#include <cstdio>
#include <variant>

#include "command_line_platform.h"
#include "commands.h"
#include "platform/host/content_rules/content_rule_matcher.h"
#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/read_file.h"

namespace vantrel::app {

namespace {

// Caps the rejections printed by one check; the remainder is only counted. With 130 rejected rules
// and 100 of them listed, the output ends in "... and 30 more".
constexpr std::size_t kListedRejections = 100;

// Empty when the application group has no container. The file itself may still be missing: the
// callers find that out when they read it.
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
  // Set here for the paths that never compile, so that the summary line still shows the limit; a
  // compile replaces the whole check.
  check.limit = limit;
  std::string bytes;
  if (!file) {
    check.fileReason = "the application group has no shared container";
  } else if (FileRead read = readWholeFile(*file, bytes); read != FileRead::Read) {
    check.fileReason = read == FileRead::Missing ? "no such file" : "the file cannot be read";
  } else {
    // No rules are asked for, hence the null pointer: this verb needs only the verdict.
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

// The answer's first line: the actions, or "none".
std::string actionsLine(const ContentMatch& match) {
  // The words come in a fixed order, whatever the order of the rules in the file, so equal sets of
  // actions give equal lines.
  std::string line;
  auto add = [&line](std::string_view action) {
    if (!line.empty()) line += ' ';
    line += action;
  };
  if (match.block) add("block");
  if (match.blockCookies) add("block-cookies");
  if (match.makeHttps) add("make-https");
  if (!match.selectorRuns.empty()) {
    std::string hiding = "css-display-none";
    // A space sets off the first selector and commas join the rest, across runs too: the runs
    // {.ad, .top} and {#x} give "css-display-none .ad,.top,#x".
    char separator = ' ';
    for (std::span<const std::string_view> run : match.selectorRuns)
      for (std::string_view selector : run) {
        hiding += separator;
        hiding += selector;
        separator = ',';
      }
    add(hiding);
  }
  return line.empty() ? "none" : line;
}

// The second line: the ignore-previous-rules rule that cleared the earlier ones, if one did,
// then the rules whose actions apply.
std::string rulesLine(const ContentMatch& match) {
  // An ignoredBefore of 4 with the runs {5, 6} and {9} gives "rules: 4 5 6 9"; with nothing to
  // report the line is just "rules:".
  std::string line = "rules:";
  if (match.ignoredBefore) line += " " + std::to_string(*match.ignoredBefore);
  for (std::span<const std::uint32_t> run : match.ruleRuns)
    for (std::uint32_t rule : run) line += " " + std::to_string(rule);
  return line;
}

struct MatchOptions {
  bool batch = false;
  ContentRequest request;
  std::optional<std::filesystem::path> rulesFile;
};

int usage() {
  std::fputs(
      "usage: vantrel rules check [FILE]\n"
      "       vantrel rules match URL [--type TYPE] [--from PAGE_URL] [--rules FILE]\n"
      "       vantrel rules match --batch [--rules FILE]   (lines of URL TYPE PAGE_URL on stdin)\n",
      stderr);
  return 2;
}

// Empty means the words do not form a valid call, and runRules then prints the usage. An unknown
// resource type is also named on standard error first, since the usage alone would not tell which
// word was wrong.
std::optional<MatchOptions> parseMatchOptions(const Arguments& arguments) {
  MatchOptions options;
  bool haveUrl = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option given as the last word has no value, so it fails its own branch, is refused as a
    // URL for its leading "--", and ends in the final else. A second URL ends there too.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--batch") {
      options.batch = true;
    } else if (argument == "--type" && hasValue) {
      options.request.resourceType = resourceTypeNamed(arguments[++i]);
      if (!options.request.resourceType) {
        std::fprintf(stderr, "vantrel: unknown resource type \"%s\"\n", arguments[i].c_str());
        return std::nullopt;
      }
    } else if (argument == "--from" && hasValue) {
      options.request.pageUrl = arguments[++i];
    } else if (argument == "--rules" && hasValue) {
      options.rulesFile = arguments[++i];
    } else if (argument.rfind("--", 0) != 0 && !haveUrl) {
      options.request.url = argument;
      haveUrl = true;
    } else {
      return std::nullopt;
    }
  }
  // Equal flags mean either both a URL and --batch or neither; exactly one of them must be given.
  if (options.batch == haveUrl) return std::nullopt;
  return options;
}

// One request of a batch line, "URL TYPE PAGE_URL" (TYPE and PAGE_URL may be left out), or why
// the line is not one.
std::variant<ContentRequest, std::string> parseBatchLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  if (fields.empty() || fields.size() > 3) return std::string("a line is URL TYPE PAGE_URL");
  ContentRequest request;
  request.url = fields[0];
  if (fields.size() > 1) {
    request.resourceType = resourceTypeNamed(fields[1]);
    if (!request.resourceType) return "unknown resource type \"" + std::string(fields[1]) + "\"";
  }
  if (fields.size() > 2) request.pageUrl = fields[2];
  return request;
}

// `vantrel rules match`: what the rules file's rules do to a request.
int runMatch(HostPlatform& platform, const MatchOptions& options) {
  std::optional<std::filesystem::path> file =
      options.rulesFile ? options.rulesFile : sharedRulesFile(platform);
  if (!file) {
    std::fputs("vantrel: the application group has no shared container\n", stderr);
    return 1;
  }
  std::string bytes;
  if (FileRead read = readWholeFile(*file, bytes); read != FileRead::Read) {
    std::fprintf(stderr, "vantrel: %s: %s\n", file->c_str(),
                 read == FileRead::Missing ? "no such file" : "the file cannot be read");
    return 1;
  }
  std::vector<ContentRule> rules;
  // One rejection is enough here, as only the first problem is printed. The limit is the one
  // runCheck uses, so both verbs judge a file alike.
  RuleListCheck check =
      compileRuleList(bytes, contentRuleLimit(platformVersion(platform.device())), &rules, 1);
  if (!check.accepted()) {
    std::fprintf(stderr, "vantrel: %s: %s (vantrel rules check lists every problem)\n",
                 file->c_str(), check.firstProblem()->c_str());
    return 1;
  }
  const ContentRuleMatcher matcher(std::move(rules));
  if (!options.batch) {
    const ContentMatch match = matcher.match(options.request);
    std::printf("%s\n%s\n", actionsLine(match).c_str(), rulesLine(match).c_str());
    return 0;
  }
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
    line += buffer;
    // fgets returns at most 4095 characters at a time, so a longer line arrives in pieces that are
    // gathered here until its newline comes.
    if (line.empty() || (line.back() != '\n' && !std::feof(stdin))) continue;
    if (line.back() == '\n') line.pop_back();
    // Blank lines are skipped without an answer; parseBatchLine would report them as errors.
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      line.clear();
      continue;
    }
    std::variant<ContentRequest, std::string> request = parseBatchLine(line);
    // Cleared before the result is looked at, so that the error path also starts the next line
    // empty.
    line.clear();
    if (const std::string* problem = std::get_if<std::string>(&request)) {
      // Errors go to standard output in the place of the answer, so the output keeps one line for
      // each request line that is not blank. The batch goes on, and its exit status stays 0.
      std::printf("error: %s\n", problem->c_str());
      continue;
    }
    std::printf("%s\n", actionsLine(matcher.match(std::get<ContentRequest>(request))).c_str());
  }
  return 0;
}

int runRules(const Arguments& arguments) {
  if (arguments.empty()) return usage();
  const std::string verb = arguments[0];
  // Needs the check for empty arguments above: begin() + 1 is valid only when there is a verb.
  const Arguments rest(arguments.begin() + 1, arguments.end());
  if (verb == "check") {
    if (rest.size() > 1) return usage();
    std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
    if (!host) return 1;
    return runCheck(host->platform(), rest);
  }
  if (verb == "match") {
    std::optional<MatchOptions> options = parseMatchOptions(rest);
    if (!options) return usage();
    std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
    if (!host) return 1;
    return runMatch(host->platform(), *options);
  }
  return usage();
}

const bool registered = registerCommand(
    {"rules",
     "check [FILE] | match URL [--type TYPE] [--from PAGE_URL] [--rules FILE] | match --batch: "
     "the browser's judgement of a rules file and what its rules do to a request",
     &runRules});

}  // namespace

}  // namespace vantrel::app
