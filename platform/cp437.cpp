// Code page 437, the DOS side's character set, and its UTF-8 forms.
#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "platform/host.h"

namespace {

// Glyphs of bytes 0x00-0x1F (0x00 shows as a blank) and 0x80-0xFF, as a
// DOS screen draws them; 0x7F is the house.
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kHouse = 0x2302;
// Indexed by the byte minus 0x80, so the order of the entries is the code page itself: byte 0x82
// reads entry 2, 0x00E9.
constexpr char16_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(sizeof kHighGlyphs / sizeof kHighGlyphs[0] == 128);

// Lower-case CP437 letters with a capital in the code page, and the capital.
constexpr uint8_t kCasePairs[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// Decodes one UTF-8 character at s[*i]; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, size_t* i, char32_t* c) {
  // Plain char may be signed; without the cast a byte from 0x80 up could turn negative and spoil
  // the mask tests and shifts below.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(*i);
  int extra;
  char32_t v;
  // The lead byte's high bits tell how many continuation bytes follow, and its remaining low bits
  // start the value.
  if (b0 < 0x80) {
    extra = 0;
    v = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    v = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    v = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    v = b0 & 0x07;
  } else {
    // 0x80-0xBF can only continue a character, and 0xF8-0xFF never occur in UTF-8.
    return false;
  }
  // *i + extra is the index of the character's last byte, so this has to come before the loop
  // reads that far; a name cut off in mid-character fails here.
  if (*i + extra >= s.size() && extra > 0) return false;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t b = byte(*i + k);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 98 BA goes from 0x02 to 0x98 to 0x263A.
    v = (v << 6) | (b & 0x3F);
  }
  // Overlong forms would let a host name smuggle in "/" or "\\".
  constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  // The bytes C0 AF would give 0x2F, which is below the 0x80 a two-byte form must reach, so they
  // are refused. *i and *c change only after this last test.
  if (v < kSmallest[extra] || v > 0x10FFFF) return false;
  *i += 1 + extra;
  *c = v;
  return true;
}

}  // namespace

char32_t Cp437Glyph(uint8_t b) {
  if (b < 0x20) return kLowGlyphs[b];
  if (b == 0x7F) return kHouse;
  if (b >= 0x80) return kHighGlyphs[b - 0x80];
  // 0x20-0x7E are the same in CP437, ASCII and Unicode.
  return b;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 0x03 go into the lead byte, the low six, 0x29, into the
    // second.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string DosNameToHost(const char* dosName, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) AppendUtf8(&out, Cp437Glyph(static_cast<uint8_t>(dosName[i])));
  return out;
}

// Succeeds only if every character has a CP437 byte. On failure dosName holds the part converted
// so far, so callers must test the result before using it.
bool HostNameToDos(const std::string& hostName, std::string* dosName) {
  dosName->clear();
  size_t i = 0;
  while (i < hostName.size()) {
    char32_t c;
    if (!DecodeUtf8(hostName, &i, &c)) return false;
    if (c < 0x80) {
      dosName->push_back(static_cast<char>(c));
      continue;
    }
    int found = -1;
    // Searches the glyph table backwards, from character to byte, and stops at the first match:
    // U+00E9 gives 0x82. ASCII was dealt with above, so 0x20-0x7E are skipped.
    for (int b = 1; b < 256 && found < 0; ++b) {
      if ((b < 0x20 || b >= 0x7F) && Cp437Glyph(static_cast<uint8_t>(b)) == c) found = b;
    }
    if (found < 0) return false;
    dosName->push_back(static_cast<char>(found));
  }
  return true;
}

// Both sides of a pattern comparison and the directory sort key go through this. Letters without a
// capital in the code page, such as 0x85, come back unchanged.
uint8_t DosUpper(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 'a' + 'A');
  for (const auto& pair : kCasePairs) {
    if (pair[0] == b) return pair[1];
  }
  return b;
}

// Control codes become visible glyphs too: 0x0A gives U+25D9, not a new line.
std::string GlyphText(const uint8_t* bytes, size_t length) {
  std::string out;
  // A lower bound, since a glyph outside ASCII takes two or three bytes.
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(&out, Cp437Glyph(b));
    }
  }
  return out;
}

std::string ScreenText(const uint8_t* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    // Unlike in GlyphText, bell, backspace, tab, line feed and carriage return pass through as
    // controls. Other control codes turn into glyphs, so 0x1B comes out as U+2190 and cannot start
    // a terminal escape sequence.
    if (b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b < 0x7F)) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(&out, Cp437Glyph(b));
    }
  }
  return out;
}
