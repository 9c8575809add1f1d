// `vantrel-merge`: the merge command alone, which the launcher `vantrel` becomes for
// `vantrel merge` (its words are those `vantrel` was given, "merge" first). Linked with nothing
// but what the merge uses: loading OpenSSL for the other commands (its relocations alone) would
// take a good part of a millisecond before every merge.
#include "merge_command.h"

int main(int argc, char** argv) {
  return vantrel::app::runMergeCommand(
      vantrel::app::Arguments(argv + (argc > 1 ? 2 : 1), argv + argc));
}
