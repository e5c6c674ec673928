// Text as the programs' standard output carries it.
#ifndef ZOK_TESTS_SUPPORT_TEXT_H
#define ZOK_TESTS_SUPPORT_TEXT_H

#include <string>

// Every line feed as CR LF, as the text-mode console writes it.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

#endif
