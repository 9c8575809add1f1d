#include "contentblock/pretty_array_writer.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/json_text.h"
#include "test_files.h"

namespace vantrel {
namespace {

using testing::arrayElements;

// The arrays written through a writer with a buffer of `bufferSize`; `ledByTheParser`: led by the
// parser's index of each array's structure, through a buffer of the caller's, as the merge writes
// them.
std::string writeAll(const std::vector<std::string>& arrays, std::size_t bufferSize,
                     bool ledByTheParser = false) {
  std::string out;
  auto sink = [&](std::string_view bytes) {
    out.append(bytes);
    return true;
  };
  std::vector<char> borrowed(bufferSize);
  PrettyArrayWriter writer = ledByTheParser ? PrettyArrayWriter(sink, std::span<char>(borrowed),
                                                                PrettyArrayWriter::Form::Array)
                                            : PrettyArrayWriter(sink, bufferSize);
  simdjson::dom::parser parser;
  for (const auto& array : arrays) {
    if (!ledByTheParser) {
      EXPECT_TRUE(writer.appendElements(array));
      continue;
    }
    const std::string padded = array + std::string(simdjson::SIMDJSON_PADDING, '\0');
    const std::string_view text(padded.data(), array.size());
    std::string widened;
    simdjson::dom::element root;
    EXPECT_EQ(parseJsonText(parser, text, true, widened, root), simdjson::SUCCESS) << array;
    const std::span<const std::uint32_t> structurals(
        parser.implementation->structural_indexes.get(),
        parser.implementation->n_structural_indexes);
    EXPECT_TRUE(writer.appendElements(text, structurals));
  }
  EXPECT_TRUE(writer.finish());
  return out;
}

// Three arrays become one. The blank "[ ]" adds neither a line nor a comma, empty containers stay
// on one line even if they held a space, brackets and commas inside a string are left as they are,
// and -1.5e3 keeps its spelling.
TEST(PrettyArrayWriterTest, WritesOneValuePerLineIndentedByLevel) {
  const std::string out =
      writeAll({R"([{"trigger":{"url-filter":"a,b:[c]{d}","resource-type":["image","font"]},)"
                R"("action":{"type":"block"}},{"x":[],"y":{},"z":[ ],"w":{ }}])",
                "[ ]", "[\r\n\t-1.5e3 ,\r\n\ttrue,null ]"},
               1 << 20);
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"trigger\": {\n"
            "      \"url-filter\": \"a,b:[c]{d}\",\n"
            "      \"resource-type\": [\n"
            "        \"image\",\n"
            "        \"font\"\n"
            "      ]\n"
            "    },\n"
            "    \"action\": {\n"
            "      \"type\": \"block\"\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"x\": [],\n"
            "    \"y\": {},\n"
            "    \"z\": [],\n"
            "    \"w\": {}\n"
            "  },\n"
            "  -1.5e3,\n"
            "  true,\n"
            "  null\n"
            "]\n");
}

// Long strings with an escaped quote, a run of backslashes or the closing quote at every place,
// so that each falls at every offset of the chunks a string is searched in.
std::string escapesAtEveryPlace() {
  std::string array = "[";
  for (int at = 0; at < 40; ++at) {
    for (const char* escape : {R"(\")", R"(\\)", R"(\\\")", R"(\\\\)"}) {
      // The text is longer than one character once something follows the opening bracket, so the
      // first string gets no comma before it.
      if (array.size() > 1) array += ',';
      // The a's and b's add up to 40, so only the place of the escape moves. With `at` 3 and the
      // first escape, the string is three a's, an escaped quote and 37 b's.
      array += '"' + std::string(at, 'a') + escape + std::string(40 - at, 'b') + '"';
    }
    // Key and value without escapes, both `at` characters long, move the closing quotes through
    // lengths 0 to 39.
    array += ",{\"" + std::string(at, 'k') + "\":\"" + std::string(at, 'v') + "\"}";
  }
  return array + "]";
}

// Every case must come out as the same values, whatever the buffer size.
TEST(PrettyArrayWriterTest, KeepsEveryValueAndItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> arrays;
  };
  // Several cases give the writer text that looks like structure inside strings, or runs of
  // backslashes before a quote, where an even run leaves the quote closing the string and an odd
  // run escapes it.
  const Case cases[] = {
      {"escapes at every place of long strings", {escapesAtEveryPlace()}},
      {"compact objects", {R"([{"a":1,"b":[true,false,null]},{"c":"d"}])"}},
      {"escapes that end in quotes and backslashes",
       {R"(["a\"b", "back\\", "\\\"", "\\\\\"x\"", "\u00e9 é 漢字", "tab\t"])"}},
      {"structure inside strings", {R"(["[{,:}]", {"k,:[": "]}"}, "\"],["])"}},
      {"nested empty containers", {R"([[], {}, [[]], {"a": {}}, [ [ ] ], [{}]])"}},
      {"numbers and literals", {"[0,-1.5e+10,123456789012,1E-3,true,false,null]"}},
      {"arrays with empty ones between", {"[]", "[1]", "[]", " [ \n ] ", "[2,[3]]", "[]"}},
      {"white space everywhere", {" \n[ \t{ \"a\" : [ 1 , 2 ] } \r\n, \"b\" ]\n\n"}},
      {"only empty arrays", {"[]", "[ ]"}},
      {"deeper than the shallow indentation",
       {std::string(40, '[') + "1, {\"a\": [2]}" + std::string(40, ']')}},
      {"strings of every short length",
       {"[\"\", \"a\", \"" + std::string(30, 'b') + "\", \"" + std::string(31, 'c') + "\", \"" +
        std::string(32, 'd') + "\", \"" + std::string(33, 'e') + "\"]"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    // The expected elements are those of the inputs in order, so an empty array adds none.
    for (const auto& array : c.arrays) {
      auto elements = arrayElements(array);
      ASSERT_TRUE(elements) << c.name;
      expected.insert(expected.end(), elements->begin(), elements->end());
    }
    // The output from a large buffer is checked by value first and then serves as the exact text
    // for the other runs.
    const std::string large = writeAll(c.arrays, 1 << 20);
    EXPECT_EQ(arrayElements(large), expected) << c.name << "\n" << large;
    EXPECT_EQ(writeAll(c.arrays, 1), large) << c.name << ": a tiny buffer changed the output";
    // The same arrays again with structural indexes, which must give byte for byte the same output
    // as the writer's own search.
    for (std::size_t bufferSize : {1u, 7u, 1u << 20})
      EXPECT_EQ(writeAll(c.arrays, bufferSize, true), large)
          << c.name << ", led by the parser, buffer of " << bufferSize;
  }
}

TEST(PrettyArrayWriterTest, StopsAtTheFirstFailedWrite) {
  int calls = 0;
  // With a buffer of one byte the sink is called during the first append and not only at the end.
  PrettyArrayWriter writer(
      [&](std::string_view) {
        ++calls;
        return false;
      },
      1);
  EXPECT_FALSE(writer.appendElements("[1,2,3]"));
  EXPECT_EQ(calls, 1);
  // A failure sticks: later appends and finish() return false without calling the sink again, so
  // `calls` stays at 1.
  EXPECT_FALSE(writer.appendElements("[4]"));
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(calls, 1);
}

// Where each array's elements went, handed back as pieces (in other cuts), makes the same
// output again; a piece that cannot be produced fails the writer's call.
TEST(PrettyArrayWriterTest, ThePiecesOfAnOutputMakeItAgain) {
  const std::vector<std::string> arrays = {R"([1, {"a": [2, "s,]"]}])", "[ ]", R"(["x"])",
                                           "[[],{},\"\\u00e9\"]"};
  for (std::size_t bufferSize : {1u, 7u, 1u << 20}) {
    std::string out;
    std::vector<PrettyArrayWriter::Span> spans;
    PrettyArrayWriter writer(
        [&](std::string_view bytes) {
          out.append(bytes);
          return true;
        },
        bufferSize);
    for (const auto& array : arrays) {
      PrettyArrayWriter::Span span;
      ASSERT_TRUE(writer.appendElements(array, &span));
      // "[ ]" puts nothing into the output and yields a span of length 0, so the four arrays leave
      // three spans.
      if (span.length > 0) spans.push_back(span);
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(spans.size(), 3u);

    std::string again;
    PrettyArrayWriter rewriter(
        [&](std::string_view bytes) {
          again.append(bytes);
          return true;
        },
        bufferSize);
    // Only the spans are copied from `out`; what lies outside them, such as the outer brackets,
    // has to come from the rewriter itself.
    for (const auto& span : spans) {
      PrettyArrayWriter::Span copied;
      ASSERT_TRUE(rewriter.appendPiece(
          [&](const PrettyArrayWriter::Sink& put) {
            const std::string_view piece = std::string_view(out).substr(span.offset, span.length);
            // The piece is cut after its first byte to show that the cuts need not match those of
            // the first run. A failed first put skips the second.
            return put(piece.substr(0, 1)) && put(piece.substr(1));
          },
          &copied));
      // The spans reported for the copy must equal the originals, so the new output can be taken
      // apart in the same way.
      EXPECT_EQ(copied.offset, span.offset);
      EXPECT_EQ(copied.length, span.length);
    }
    ASSERT_TRUE(rewriter.finish());
    EXPECT_EQ(again, out) << "buffer of " << bufferSize;
    EXPECT_FALSE(rewriter.appendPiece([](const PrettyArrayWriter::Sink&) { return false; }));
  }
}

}  // namespace
}  // namespace vantrel
