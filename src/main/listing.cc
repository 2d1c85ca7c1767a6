/*
 * Writes the results for one archive to stdout, as a plain listing or as one JSON object on a line
 * of its own. Each JSON writer calls BeginObject first, then adds members, then calls EndObject.
 * That order matters: BeginObject writes the only member without a leading comma, and WriteKey
 * puts one before every later member. The pieces go out through a DataSink as they are made, so no
 * object is built in memory.
 */
#include "main/listing.h"

#include <array>
#include <charconv>
#include <cstddef>

#include "platform/console/console.h"
#include "platform/encoding/utf8.h"
#include "text/comment_listing.h"
#include "text/json_text.h"
#include "text/text_encoding.h"
#include "text/text_sink.h"

namespace {

// Hands what it is given on to stdout as data.
class DataSink : public TextSink {
 public:
  // The sink keeps no state, so each function can make its own.
  void Write(std::string_view piece) override { WriteData(piece); }
};

TextEncoding EncodingOfText(const Comment& comment, EncodingChoice choice) {
  return DecideEncoding(comment.text(), choice).encoding;
}

// `,"key":`, the start of each member but the first.
void WriteKey(std::string_view key, TextSink& sink) {
  sink.Write(",\"");
  sink.Write(key);
  sink.Write("\":");
}

// A 64-bit size has at most 20 digits, so to_chars has room. It writes no terminator; the length
// comes from the end pointer.
void WriteNumber(std::size_t number, TextSink& sink) {
  std::array<char, 24> digits{};
  char* end = std::to_chars(digits.begin(), digits.end(), number).ptr;
  sink.Write({digits.data(), static_cast<std::size_t>(end - digits.data())});
}

// A string member whose text needs no escape.
void WritePlainMember(std::string_view key, std::string_view text, TextSink& sink) {
  // The text goes out unescaped, so pass fixed words only; names and reasons need WriteJsonString.
  WriteKey(key, sink);
  sink.Write("\"");
  sink.Write(text);
  sink.Write("\"");
}

// Opens the object with the archive's name: as a string, bytes outside
// valid UTF-8 as U+FFFD, and then exactly, as its bytes, where there are.
void BeginObject(std::string_view name, TextSink& sink) {
  sink.Write("{\"archive\":");
  WriteJsonString(name, sink);
  // U+FFFD loses the original bytes, so two different names could look alike without the byte
  // list.
  if (IsValidUtf8(name)) return;
  WriteKey("archive_bytes", sink);
  WriteJsonByteList(name, sink);
}

void EndObject(TextSink& sink) { sink.Write("}\n"); }

void WriteCommentMembers(const OpenArchive& archive, EncodingChoice choice, TextSink& sink) {
  TextEncoding encoding = EncodingOfText(archive.stored, choice);
  WriteKey("comment", sink);
  WriteJsonComment(archive.stored.text(), encoding, sink);
  WritePlainMember("encoding", EncodingName(encoding), sink);
  WriteKey("bytes", sink);
  // Counts stored bytes, not characters: a UTF-8 "é" adds 2.
  WriteNumber(archive.stored.length, sink);
  switch (archive.signature) {
    case ArchiveSignature::kNone:
      // An archive without a signature gets no "signed" member at all.
      return;
    case ArchiveSignature::kApkSigningBlock:
      WritePlainMember("signed", "apk", sink);
      return;
    case ArchiveSignature::kWholeFileSignature:
      WritePlainMember("signed", "whole-file", sink);
      return;
  }
}

std::string_view ResultName(DryRunResult result) {
  switch (result) {
    case DryRunResult::kWouldUpdate:
      return "would update";
    case DryRunResult::kUnchanged:
      return "unchanged";
    case DryRunResult::kLeftAlone:
      break;
  }
  return "left alone";
}

}  // namespace

void ListArchive(std::string_view name, const OpenArchive& archive, const RunOptions& options) {
  DataSink sink;
  if (options.json) {
    BeginObject(name, sink);
    WriteCommentMembers(archive, options.encoding, sink);
    EndObject(sink);
    return;
  }
  WriteDataName(name);
  WriteData("\n");
  WriteCommentListing(archive.stored.text(), EncodingOfText(archive.stored, options.encoding),
                      sink);
}

void ReportDryRun(std::string_view name, const OpenArchive& archive, const Comment& new_comment,
                  const RunOptions& options) {
  // The editor's save asks the same question, with the same force flag.
  bool change = WouldChange(archive, new_comment, options.force);
  WriteLine(change ? "Would update" : "Unchanged");
  if (!options.json) return;
  WriteJsonDryRun(name, archive, new_comment, options.encoding,
                  change ? DryRunResult::kWouldUpdate : DryRunResult::kUnchanged);
}

void WriteJsonDryRun(std::string_view name, const OpenArchive& archive, const Comment& new_comment,
                     EncodingChoice choice, DryRunResult result, std::string_view reason) {
  DataSink sink;
  BeginObject(name, sink);
  WriteCommentMembers(archive, choice, sink);
  WriteKey("new_comment", sink);
  // The encoding is decided for each comment separately; the "encoding" member tells that of the
  // stored one.
  WriteJsonComment(new_comment.text(), EncodingOfText(new_comment, choice), sink);
  WritePlainMember("result", ResultName(result), sink);
  if (result == DryRunResult::kLeftAlone) {
    WriteKey("reason", sink);
    WriteJsonString(reason, sink);
  }
  EndObject(sink);
}

// Takes no OpenArchive, so it also serves an archive that could not be opened.
void WriteJsonError(std::string_view name, std::string_view reason) {
  DataSink sink;
  BeginObject(name, sink);
  WriteKey("error", sink);
  WriteJsonString(reason, sink);
  EndObject(sink);
}
