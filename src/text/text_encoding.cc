/*
 * Settles the encoding of a text and measures the text in it. A detector fed every byte gives the
 * guess, which an explicit choice overrides. CharacterAt reads one character, CellAt joins the
 * zero-width ones behind it, and ColumnsOf adds up the cells. These walks end because a character
 * is at least one byte long.
 */
#include "text/text_encoding.h"

#include <cstdint>

#include "platform/encoding/character_width.h"
#include "platform/encoding/utf8.h"

namespace {

Utf8Detector DetectorOf(std::string_view text) {
  Utf8Detector detector;
  for (char c : text) detector.Feed(static_cast<std::uint8_t>(c));
  return detector;
}

}  // namespace

TextEncoding EncodingOf(std::string_view text) { return EncodingFound(DetectorOf(text)); }

TextEncoding EncodingFound(const Utf8Detector& detector) {
  bool utf8 = detector.IsValid() && !detector.HasCodePageSign();
  return utf8 ? TextEncoding::kUtf8 : TextEncoding::kCodePage437;
}

std::optional<EncodingChoice> EncodingChoiceNamed(std::string_view name) {
  // The comparison is exact, so "UTF-8" in capitals names no choice.
  if (name == EncodingName(TextEncoding::kCodePage437)) return EncodingChoice::kCodePage437;
  if (name == EncodingName(TextEncoding::kUtf8)) return EncodingChoice::kUtf8;
  return std::nullopt;
}

std::string_view EncodingName(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf8 ? "utf-8" : "cp437";
}

EncodingDecision DecideEncoding(const Utf8Detector& detector, EncodingChoice choice) {
  switch (choice) {
    case EncodingChoice::kCodePage437:
      return {TextEncoding::kCodePage437, false};
    case EncodingChoice::kUtf8:
      // The choice holds even for invalid bytes; the flag leaves it to the caller what to do about
      // them.
      return {TextEncoding::kUtf8, !detector.IsValid()};
    case EncodingChoice::kGuess:
      break;
  }
  return {EncodingFound(detector), false};
}

EncodingDecision DecideEncoding(std::string_view text, EncodingChoice choice) {
  return DecideEncoding(DetectorOf(text), choice);
}

TextCharacter CharacterAt(std::string_view text, std::size_t offset, TextEncoding encoding) {
  // Bytes below 0x80 skip decoding and count as one column, control bytes included.
  if (encoding == TextEncoding::kCodePage437 || static_cast<std::uint8_t>(text[offset]) < 0x80) {
    return {};
  }
  Utf8Character decoded = DecodeUtf8Character(text.substr(offset));
  if (decoded.length == 0) return {1, 1, false};
  int columns = CharacterColumns(decoded.code_point);
  // A negative width would upset the column sums, so such a character counts as one column and is
  // marked.
  if (columns < 0) return {decoded.length, 1, true};
  return {decoded.length, columns, false};
}

TextCell CellAt(std::string_view text, std::size_t offset, TextEncoding encoding) {
  TextCharacter first = CharacterAt(text, offset, encoding);
  TextCell cell{offset, first.length, first.columns == 0 ? 1 : first.columns};
  // In UTF-8 an "e" followed by the two-byte mark U+0301 becomes one cell of 3 bytes and 1 column.
  while (offset + cell.length < text.size()) {
    TextCharacter next = CharacterAt(text, offset + cell.length, encoding);
    if (next.columns != 0) break;
    cell.length += next.length;
  }
  return cell;
}

int ColumnsOf(std::string_view text, TextEncoding encoding) {
  int columns = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    TextCell cell = CellAt(text, offset, encoding);
    columns += cell.columns;
    offset += cell.length;
  }
  return columns;
}
