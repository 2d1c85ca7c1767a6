/*
 * Collects what the JSON writers produce for strings, comments and byte lists in a StringSink and
 * compares it with expected text. Strings keep the characters of valid UTF-8 and escape control
 * bytes, while comments turn most control bytes into their code page 437 glyphs. The last test
 * hands values with every byte from 0 to 255 to a python3 process and compares what its json
 * module reads with hex built here, so the writers are also checked against an independent parser.
 */
#include "text/json_text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/encoding/code_page.h"
#include "support/test_files.h"

namespace {

// Appending copies each piece, so the text comes out whole however many pieces a writer splits it
// into.
class StringSink : public TextSink {
 public:
  void Write(std::string_view piece) override { text.append(piece); }
  std::string text;
};

std::string JsonString(const std::string& bytes) {
  StringSink sink;
  WriteJsonString(bytes, sink);
  return sink.text;
}

std::string JsonComment(const std::string& comment, TextEncoding encoding) {
  StringSink sink;
  WriteJsonComment(comment, encoding, sink);
  return sink.text;
}

std::string JsonByteList(const std::string& bytes) {
  StringSink sink;
  WriteJsonByteList(bytes, sink);
  return sink.text;
}

const std::string kReplacement = "\xef\xbf\xbd";

// Two lowercase digits per byte, the form that Python's bytes.hex() prints, so both sides can be
// compared as text.
std::string Hex(const std::string& bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // Without the cast a byte from 0x80 up could be a negative char, and the shift would give a
    // negative index.
    auto byte = static_cast<std::uint8_t>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// Runs the shell command and gives its wait status; `output` gets its
// stdout and stderr.
int RunCommand(const std::string& command, std::string& output) {
  // stderr joins stdout so that a Python traceback appears in the failure message.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer{};
  // Reads to the end before pclose waits, so the child cannot hang on a full pipe.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    output.append(buffer.data(), n);
  }
  return pclose(pipe);
}

}  // namespace

// Each byte that fits no valid UTF-8 sequence becomes one U+FFFD: the cut sequence E2 82 gives
// two. Decoding resumes at the next byte, so in C9 CD BB only C9 is replaced, as CD BB happens to
// be a valid pair and stays.
TEST(JsonText, StringsFromAnyBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string json;
  } cases[] = {
      {"empty", "", R"("")"},
      {"plain", "my archive.zip", R"("my archive.zip")"},
      {"quote and backslash", R"(say "C:\dos")", R"("say \"C:\\dos\"")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other control bytes", std::string("\x00\x01\x1b\x1f\x7f", 5),
       R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"a slash as it is", "a/b", R"("a/b")"},
      {"UTF-8 as it is",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe4\xb8\xad \xf0\x9f\x98\x80 \xe2\x80\xa8",
       "\"Gr\xc3\xbc\xc3\x9f"
       "e \xe4\xb8\xad \xf0\x9f\x98\x80 \xe2\x80\xa8\""},
      {"C1 controls escaped",
       "a\xc2\x80\xc2\x9b"
       "b\xc2\x9f",
       R"("a\u0080\u009bb\u009f")"},
      {"U+00A0 as it is", "\xc2\xa0", "\"\xc2\xa0\""},
      {"a byte outside UTF-8",
       "a\xff"
       "b",
       "\"a" + kReplacement + "b\""},
      {"a cut sequence", "a\xe2\x82", "\"a" + kReplacement + kReplacement + "\""},
      {"an overlong form", "\xc0\xaf", "\"" + kReplacement + kReplacement + "\""},
      {"a surrogate", "\xed\xa0\x80", "\"" + kReplacement + kReplacement + kReplacement + "\""},
      {"code page 437 art", "\xc9\xcd\xbb", "\"" + kReplacement + "\xcd\xbb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.what;
}

TEST(JsonText, ByteLists) {
  EXPECT_EQ(JsonByteList(""), "[]");
  EXPECT_EQ(JsonByteList("hi"), "[104,105]");
  // Bytes count as unsigned, so 0x80 is 128 and not -128.
  EXPECT_EQ(JsonByteList(std::string("\x00\x7f\x80\xff", 4)), "[0,127,128,255]");
  // A long name goes out in pieces, each number whole.
  std::string expected = "[255";
  // Starts at 1 because the opening text already holds the first number.
  for (int i = 1; i < 4096; ++i) expected += ",255";
  EXPECT_EQ(JsonByteList(std::string(4096, '\xff')), expected + "]");
}

// Unlike in a plain string, a tab or escape byte becomes a glyph here, a NUL becomes a blank and a
// C1 control becomes U+FFFD instead of an escape. CR and LF stay line ends and are written as \r
// and \n.
TEST(JsonText, CommentsAsTheListingShowsThem) {
  struct Case {
    const char* what;
    std::string comment;
    // Decides what the same bytes mean: C9 CD BB is three box glyphs in code page 437, but U+FFFD
    // and one two-byte character when taken as UTF-8.
    TextEncoding encoding;
    std::string json;
  } cases[] = {
      {"empty", "", TextEncoding::kUtf8, R"("")"},
      {"line ends as stored", "a\r\nb\nc\rd\r\n", TextEncoding::kUtf8, R"("a\r\nb\nc\rd\r\n")"},
      {"quote and backslash", "\"C:\\DOS\"", TextEncoding::kUtf8, R"("\"C:\\DOS\"")"},
      {"UTF-8 as it is", "Caf\xc3\xa9\r\n", TextEncoding::kUtf8, "\"Caf\xc3\xa9\\r\\n\""},
      {"control bytes as their glyphs", std::string("\x01\t\x1b\x7f\x00", 5), TextEncoding::kUtf8,
       "\"\xe2\x98\xba\xe2\x97\x8b\xe2\x86\x90\xe2\x8c\x82 \""},
      {"a C1 control as U+FFFD", "x\xc2\x85", TextEncoding::kUtf8, "\"x" + kReplacement + "\""},
      {"code page 437 as its glyphs", "\xc9\xcd\xbb\r\n\"\x82\"", TextEncoding::kCodePage437,
       "\"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\\r\\n\\\"\xc3\xa9\\\"\""},
      {"bytes outside UTF-8 where it was forced", "\xc9\xcd\xbb", TextEncoding::kUtf8,
       "\"" + kReplacement + "\xcd\xbb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonComment(c.comment, c.encoding), c.json) << c.what;
}

// Python's json module reads back every value written, names and comments
// holding each byte value, as the characters they stand for.
TEST(JsonText, PythonReadsEveryByteValue) {
  struct Value {
    std::string bytes;
    std::string json;      // a JSON string
    std::string expected;  // the UTF-8 of the characters it should be read as
  };
  std::vector<Value> values;
  Value all_names, all_cp437, all_utf8;
  for (int value = 0; value < 256; ++value) {
    auto byte = static_cast<std::uint8_t>(value);
    const std::string alone(1, static_cast<char>(byte));
    // The ASCII letters on both sides keep a byte from 0x80 up from forming a valid UTF-8
    // sequence, so as UTF-8 it must read as U+FFFD.
    const std::string bytes = "a" + alone + "z";
    bool line_end = byte == '\r' || byte == '\n';
    std::string name = value < 0x80 ? alone : kReplacement;
    // CR and LF pass through as line ends; every other byte is expected as its glyph.
    std::string cp437 = line_end ? alone : std::string(CodePageGlyph(byte));
    std::string utf8 = value < 0x80 ? cp437 : kReplacement;
    values.push_back({bytes, JsonString(bytes), "a" + name + "z"});
    values.push_back({bytes, JsonComment(bytes, TextEncoding::kCodePage437), "a" + cp437 + "z"});
    values.push_back({bytes, JsonComment(bytes, TextEncoding::kUtf8), "a" + utf8 + "z"});
    // Joined in ascending order, the high bytes still form no valid sequence: the continuation
    // bytes 80 to BF all come before the lead bytes. The expected text is therefore just the
    // single results in a row.
    all_names.bytes += alone;
    all_names.expected += name;
    all_cp437.expected += cp437;
    all_utf8.expected += utf8;
  }
  // Must follow the loop, when the bytes are complete, and precede the writer calls below.
  all_cp437.bytes = all_utf8.bytes = all_names.bytes;
  all_names.json = JsonString(all_names.bytes);
  all_cp437.json = JsonComment(all_cp437.bytes, TextEncoding::kCodePage437);
  all_utf8.json = JsonComment(all_utf8.bytes, TextEncoding::kUtf8);
  values.insert(values.end(), {all_names, all_cp437, all_utf8});

  std::string lines;
  std::string expected;
  for (const Value& value : values) {
    // One object per line. The writers escape line feeds inside values, so the only raw ones
    // separate the objects.
    lines += "{\"text\": " + value.json + ", \"bytes\": " + JsonByteList(value.bytes) + "}\n";
    // Hex keeps the comparison plain ASCII, whatever encoding Python uses for its output.
    expected += Hex(value.expected) + " " + Hex(value.bytes) + "\n";
  }
  TemporaryDirectory directory;
  WriteFileText(directory.File("values.jsonl"), lines);
  WriteFileText(
      directory.File("read.py"),
      "import json, sys\n"
      "with open(sys.argv[1], encoding='utf-8', newline='\\n') as lines:\n"
      "    for line in lines:\n"
      "        value = json.loads(line)\n"
      "        print(value['text'].encode('utf-8').hex(), bytes(value['bytes']).hex())\n");
  std::string output;
  int status = RunCommand(
      "python3 " + directory.File("read.py") + " " + directory.File("values.jsonl"), output);
  // The shell exits with 127 when it cannot find a command; any other failure falls through to the
  // check below.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, expected);
}
