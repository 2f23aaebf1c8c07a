// SPDX-License-Identifier: MIT
#include "terminal/terminal_encoding.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace subprog::platform {

encoding terminal_encoding() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return encoding_for_locale(nullptr, nullptr);
  // A name that spells its codeset ("ru_RU.UTF-8", "C.UTF-8") answers as
  // the loaded locale would (its codeset is the one named), and C and POSIX
  // need none: only a bare name ("en_US") is loaded to learn its codeset.
  const std::string_view spelled = name;
  if (spelled.find('.') != std::string_view::npos || spelled == "C" || spelled == "POSIX") {
    return encoding_for_locale(name, nullptr);
  }
  const locale_t loc = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return encoding_for_locale(name, nullptr);
  // The codeset read with this thread's locale set to `loc` for the one
  // call, and put back at once: nl_langinfo_l answers for the C locale in a
  // statically linked program (glibc 2.36), nl_langinfo under uselocale does
  // not. Other threads never see the change, and the program's own locale
  // (setlocale) is never touched.
  const locale_t mine = ::uselocale(loc);
  const std::string codeset = ::nl_langinfo(CODESET);
  ::uselocale(mine);
  ::freelocale(loc);
  return encoding_for_locale(name, codeset.c_str());
}

}  // namespace subprog::platform
