#include "platform/encoding/character_width.h"

#include <locale.h>
#include <wchar.h>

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
  locale_t previous = uselocale(locale);
  int columns = wcwidth(static_cast<wchar_t>(character));
  uselocale(previous);
  return columns;
}
