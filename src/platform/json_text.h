#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

namespace vantrel {

// The one set of rules by which every JSON text is accepted here, the platform reader's (readJson
// and the rules-file merge both parse through this, the merge after a check of the parser's index
// alone that accepts only what the parse would; readJsonInPlace reads by the same rules in a pass
// of its own, and its fuzz target holds it to readJson):
// - a leading UTF-8 byte-order mark is not part of the text;
// - an integer beyond 64 bits is a number (read as a real; a copy of the text keeps its digits);
// - anything else is what the parser accepts: strict JSON in valid UTF-8, with at most
//   kMaxNestingLevels levels of arrays and objects.
//
// Parses `text` into `root`. `padded`: the text is followed by simdjson::SIMDJSON_PADDING
// readable bytes, so the parser reads it in place. `widened` holds, when integers had to be
// widened, the text the parser read instead; `root` may point into it (and into the parser) and
// lives as long as both. Returns the parser's error.
simdjson::error_code parseJsonText(simdjson::dom::parser& parser, std::string_view text,
                                   bool padded, std::string& widened, simdjson::dom::element& root);

// Sizes `parser` for texts of up to `largestText` bytes once, so that a run of parses does not
// grow it step by step. Returns the parser's error (out of memory).
simdjson::error_code prepareJsonParser(simdjson::dom::parser& parser, std::size_t largestText);

// Runs the parser's first stage alone over `text` (a text without its byte-order mark, padded as
// for parseJsonText): it checks the UTF-8 and the characters of the strings and indexes the
// structure, without building a document. Returns its error; on success the parser holds the
// offsets of the text's structure until its next use (see surelyNonEmptyArray). An error here
// does not tell why parseJsonText would reject the text: only that one would take it whole.
simdjson::error_code indexJsonText(simdjson::dom::parser& parser, std::string_view text);

// `text` without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

}  // namespace vantrel
