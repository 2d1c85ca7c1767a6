// The guess between UTF-8 and code page 437 on real text, and the user's
// word over it.
#include "text/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lines of DOS-era comments in their code page 437 bytes. Most art is not
// valid UTF-8 at all; the first rows are, by chance.
struct ArtRow {
  const char* bytes;
  // Serves only the failure messages and is never classified itself, so it may also describe a row
  // in words, as the last one does.
  const char* glyphs;
};
// Each high byte that could lead a two-byte sequence is followed by one that can continue it: DF
// B0 is two glyphs in code page 437 but also the single character U+07F0. Validity alone therefore
// cannot settle these rows.
const ArtRow kValidUtf8ByChance[] = {
    {"\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0", "▀░▀░▀░▀░▀░▀░▀░▀░"},
    {"\xc4\xb3 menu \xcd\xbb", "─│ menu ═╗"},
    {"\xdc\xb0\xdc\xb0\xdc\xb0 DOWNLOADS \xdc\xb0\xdc\xb0\xdc\xb0", "▄░▄░▄░ DOWNLOADS ▄░▄░▄░"},
    {"\xdb\xb0\xdb\xb0\xdb\xb0\xdb\xb0 PHOENIX BBS \xdb\xb0\xdb\xb0\xdb\xb0\xdb\xb0",
     "█░█░█░█░ PHOENIX BBS █░█░█░█░"},
    {"  \xdf\xb1\xdf\xb1\xdf\xb1  Node 1  \xdf\xb1\xdf\xb1\xdf\xb1", "  ▀▒▀▒▀▒  Node 1  ▀▒▀▒▀▒"},
    {"\xc9\xbb \xc8\xbc", "╔╗ ╚╝"},
    {"\xda\xbf \xda\xbf \xda\xbf \xda\xbf", "┌┐ ┌┐ ┌┐ ┌┐"},
    {"\xde\xb0\xde\xb0\xde\xb0 Files \xde\xb0\xde\xb0\xde\xb0", "▐░▐░▐░ Files ▐░▐░▐░"},
    {"Main Menu \xcd\xbb", "Main Menu ═╗"},
    {" \xdf\xb2\xdf\xb2\xdf\xb2\xdf\xb2 28800 baud \xdf\xb2\xdf\xb2\xdf\xb2\xdf\xb2",
     " ▀▓▀▓▀▓▀▓ 28800 baud ▀▓▀▓▀▓▀▓"},
    {"\xdb\xb2 ELITE \xdb\xb2", "█▓ ELITE █▓"},
    {"\xcc\xb3 SysOp: Dark Angel", "╠│ SysOp: Dark Angel"},
    {"\xd9\xb0\xd9\xb0\xd9\xb0", "┘░┘░┘░"},
    {"\xc4\xb3 menu \xcd\xbb\r\n\xdf\xb0\xdf\xb0", "─│ menu ═╗, then ▀░▀░ on a line of its own"},
};
// How many of them the two signs tell from UTF-8 text; the others need the
// user's word.
constexpr int kCaughtBySigns = 8;

// These break the rules of UTF-8, for instance C9 followed by CD, a lead byte where a continuation
// is due, or a B0 with no lead before it. Some literals are split before an "e" because it is a
// hex digit and would join the escape in front of it.
const ArtRow kNotUtf8[] = {
    {"\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb",
     "╔════════════════╗"},
    {"\xba  THE UNDERGROUND  \xba", "║  THE UNDERGROUND  ║"},
    {"\xb0\xb1\xb2\xdb\xb2\xb1\xb0 Call now! \xb0\xb1\xb2\xdb\xb2\xb1\xb0",
     "░▒▓█▓▒░ Call now! ░▒▓█▓▒░"},
    {"\xc3\xc4\xc4\xc4\xc4\xc4\xc4\xb4 Uploads \xc3\xc4\xc4\xc4\xc4\xc4\xc4\xb4",
     "├──────┤ Uploads ├──────┤"},
    {"Gr\x81\xe1"
     "e aus K\x94ln, Tsch\x81\xe1!",
     "Grüße aus Köln, Tschüß!"},
    {"\xfe Files: 1.234 \xfe Gr\x94\xe1"
     "e: 12 MB",
     "■ Files: 1.234 ■ Größe: 12 MB"},
    {"\xc0\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4\xd9", "└─────┴─────┘"},
    {"\xb2\xb2\xb2 \xb1\xb1\xb1 \xb0\xb0\xb0", "▓▓▓ ▒▒▒ ░░░"},
};

// Real UTF-8 text, none of which may be taken for code page 437.
const char* const kUtf8Text[] = {
    "Grüße aus Köln – schöne Äpfel für 5 €",
    "Où est l'hôtel ? Ça coûte 15 € — très cher !",
    "Ægir, cœur, naïve, déjà vu, « guillemets »",
    "¿Dónde está el niño? ¡Olé! Añadir un pingüino",
    "Ação, coração, não é? Você pôde",
    "Zażółć gęślą jaźń",
    "Příliš žluťoučký kůň úpěl ďábelské ódy",
    "Árvíztűrő tükörfúrógép",
    "Ağaç işçisi İstanbul'da çalışıyor",
    "Știință și țară",
    "Blåbærsyltetøy og smørbrød, Þórður",
    "Καλημέρα κόσμε· ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
    "Ἀρχὴ ἥμισυ παντός",
    "Ах, чудна българска земьо, полюшвай цъфтящи жита",
    "Съешь же ещё этих мягких французских булок, да выпей чаю",
    "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!",
    "Љубазни фењерџија чађавог лица",
    "Ударе\u0301ние: заме\u0301тка",
    "中文注释：这是一个压缩文件。",
    "繁體中文：歡迎光臨",
    "いろはにほへと ちりぬるを アーカイブの説明",
    "か\u3099くせい (kana with a separate voicing mark)",
    "다람쥐 헌 쳇바퀴에 타고파",
    "NFD: \u1112\u1161\u11ab\u1100\u1173\u11af",
    "שָׁלוֹם עֲלֵיכֶם",
    "العَرَبِيَّة لُغَة جَمِيلَة",
    "می\u200cخواهم",
    "हिन्दी में टिप्पणी",
    "ภาษาไทย สวัสดีครับ",
    "Tiếng Việt có dấu",
    "Tie\u0302\u0301ng Vie\u0323\u0302t",
    "e\u0301cole, cafe\u0301, nai\u0308ve, man\u0303ana",
    "Release 2.0 🎉🚀 ✔ ❤️ 👍🏽",
    "Family: 👨‍👩‍👧‍👦 and 🏳️‍🌈",
    "🇩🇪 🇫🇷 🇯🇵",
    "Press 1️⃣ or #️⃣",
    "╔══════╗ ║ ok ║ ╚══════╝ ▀░▀░ █▓▒░",
    "∑ x² ≤ ∞, α → β, ½ ± ¼",
    "© 2024 Acme™ ® § ¶ • … ‰ ‹›",
    "10\u00a0000\u202f€",
    "\ufeffA header with a byte order mark",
    "Silben\u00adtrennung",
    "Zeile eins\r\nZeile zwei: Übung\r\n",
};

}  // namespace

// Tries each text alone, then twice between blanks, and at last all of them as one text. A new
// rule for spotting code page 437 has to leave every one of these as UTF-8.
TEST(TextEncoding, RealUtf8TextIsNeverCodePage437) {
  std::string all;
  for (const char* text : kUtf8Text) {
    std::string line(text);
    EXPECT_EQ(EncodingOf(line), TextEncoding::kUtf8) << line;
    // The blank in front moves the first character away from the start, so the guess cannot lean
    // on position. The text with a byte order mark, for example, no longer begins with it here.
    std::string behind_blanks = " " + line;
    behind_blanks += " \r\n " + line + "\n";
    EXPECT_EQ(EncodingOf(behind_blanks), TextEncoding::kUtf8) << line;
    // Joins all scripts into one text, to show that the mixture does not look like code page 437
    // either.
    all += line + "\r\n";
  }
  EXPECT_EQ(EncodingOf(all), TextEncoding::kUtf8);
}

TEST(TextEncoding, CodePage437ArtAsFarAsTheSignsTell) {
  for (const ArtRow& row : kNotUtf8) {
    // No sign is needed here, as bytes that are not valid UTF-8 are enough for the guess to settle
    // on code page 437.
    EXPECT_EQ(EncodingOf(row.bytes), TextEncoding::kCodePage437) << row.glyphs;
  }
  int caught = 0;
  std::string missed;
  for (const ArtRow& row : kValidUtf8ByChance) {
    // A row that was not valid UTF-8 would be caught for that reason alone and would inflate the
    // count, so the test stops there.
    ASSERT_TRUE(IsValidUtf8(row.bytes)) << row.glyphs;
    if (EncodingOf(row.bytes) == TextEncoding::kCodePage437) {
      ++caught;
    } else {
      // Collected so that a wrong count also shows which rows were missed.
      missed += std::string(row.glyphs) + "\n";
    }
  }
  // The number has to match exactly: 8 of the 14 rows are caught. A change to the guess that
  // catches more fails as well, and the constant must then move with it.
  EXPECT_EQ(caught, kCaughtBySigns) << "taken for UTF-8:\n" << missed;
}

// An explicit choice is taken as it is, even where the guess would differ: DF B0 DF B0 is guessed
// to be code page 437 but stays UTF-8 when that is chosen.
TEST(TextEncoding, TheUsersWordOverTheGuess) {
  const std::string utf8 = "Grüße";
  const std::string art_by_chance = "\xdf\xb0\xdf\xb0";
  const std::string not_utf8 = "\xc9\xcd\xbb";
  struct Case {
    // A reference to one of the strings above, which live as long as the array does.
    const std::string& text;
    EncodingChoice choice;
    TextEncoding encoding;
    // Set only where UTF-8 was chosen for bytes that are not valid UTF-8. The encoding is still
    // kUtf8 then, so a caller has to look at this flag as well; under kGuess the same bytes just
    // become code page 437.
    bool invalid_utf8;
  } cases[] = {
      {utf8, EncodingChoice::kGuess, TextEncoding::kUtf8, false},
      {art_by_chance, EncodingChoice::kGuess, TextEncoding::kCodePage437, false},
      {not_utf8, EncodingChoice::kGuess, TextEncoding::kCodePage437, false},
      {utf8, EncodingChoice::kCodePage437, TextEncoding::kCodePage437, false},
      {not_utf8, EncodingChoice::kCodePage437, TextEncoding::kCodePage437, false},
      {utf8, EncodingChoice::kUtf8, TextEncoding::kUtf8, false},
      {art_by_chance, EncodingChoice::kUtf8, TextEncoding::kUtf8, false},
      {not_utf8, EncodingChoice::kUtf8, TextEncoding::kUtf8, true},
  };
  for (const Case& c : cases) {
    EncodingDecision decision = DecideEncoding(c.text, c.choice);
    EXPECT_EQ(decision.encoding, c.encoding) << c.text;
    EXPECT_EQ(decision.invalid_utf8, c.invalid_utf8) << c.text;
  }
}

TEST(TextEncoding, ChoicesByName) {
  EXPECT_EQ(EncodingChoiceNamed("cp437"), EncodingChoice::kCodePage437);
  EXPECT_EQ(EncodingChoiceNamed("utf-8"), EncodingChoice::kUtf8);
  // An unknown or empty name gives no choice at all and does not fall back to the guess, so the
  // caller can tell a mistyped name from a valid one.
  EXPECT_EQ(EncodingChoiceNamed("latin1"), std::nullopt);
  EXPECT_EQ(EncodingChoiceNamed(""), std::nullopt);
  // The names written are the same ones EncodingChoiceNamed accepts, so a name that was printed
  // can be given back as a choice.
  EXPECT_EQ(EncodingName(TextEncoding::kCodePage437), "cp437");
  EXPECT_EQ(EncodingName(TextEncoding::kUtf8), "utf-8");
}
