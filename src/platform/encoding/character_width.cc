/*
 * Both functions share one C.UTF-8 locale, made at first use and kept until the process ends;
 * without it they give fixed answers.
 */
#include "platform/encoding/character_width.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace {

locale_t Utf8Locale() {
  static const locale_t locale =
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

int CharacterColumns(char32_t character) {
  if (character < 0x80) return 1;
  locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) return 1;
  // wcwidth takes no locale argument, so this thread's locale is switched for the call and then
  // put back.
  locale_t previous = uselocale(locale);
  int columns = wcwidth(static_cast<wchar_t>(character));
  uselocale(previous);
  return columns;
}

bool IsNonspacingMark(char32_t character) {
  constexpr char32_t kFirstMark = 0x0300;
  if (character < kFirstMark) return false;
  locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) return false;
  static const wctype_t combining = wctype_l("combining", locale);
  if (combining == 0) return false;
  // The width test leaves out combining characters that take a column of their own.
  return iswctype_l(static_cast<wint_t>(character), combining, locale) != 0 &&
         CharacterColumns(character) == 0;
}
