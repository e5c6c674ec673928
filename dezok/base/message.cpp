// ShowMessage and ShowError: the formatter all console text goes through.
//
// The output of one call is collected in a 150-byte buffer and written to
// handle 1 whenever it would overflow and at the end, so output of any
// length arrives whole and in order.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dezok/base/message.h"
#include "platform/platform.h"

namespace {

constexpr int kOutputBufferBytes = 150;
// Widths and precisions are read up to this; numbers are formatted with at
// most kMaxNumberWidth (no text uses more than two digits).
constexpr int kMaxFieldWidth = 65535;
constexpr int kMaxNumberWidth = 255;

// A control byte (or DEL) of a name: drawn as its glyph on the console.
bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }

struct OutputBuffer {
  char bytes[kOutputBufferBytes];
  bool glyph[kOutputBufferBytes] = {};  // the byte is a name's control byte
  int fill = 0;
  bool anyGlyph = false;

  void Flush() {
    if (fill > 0 && anyGlyph && DosIsCharacterDevice(kStdOut)) {
      // Runs of message text and of a name's control bytes, each its way.
      int start = 0;
      while (start < fill) {
        int end = start;
        while (end < fill && glyph[end] == glyph[start]) ++end;
        const uint32_t count = static_cast<uint32_t>(end - start);
        if (glyph[start]) {
          DosWriteGlyphs(kStdOut, bytes + start, count, nullptr);
        } else {
          DosWrite(kStdOut, bytes + start, count, nullptr);
        }
        start = end;
      }
    } else if (fill > 0) {
      DosWrite(kStdOut, bytes, static_cast<uint32_t>(fill), nullptr);
    }
    fill = 0;
    anyGlyph = false;
  }
  void Put(char c, bool asGlyph = false) {
    if (fill == kOutputBufferBytes) Flush();
    glyph[fill] = asGlyph;
    anyGlyph = anyGlyph || asGlyph;
    bytes[fill++] = c;
  }
  // Outside text: its control bytes are drawn as glyphs.
  void PutName(const char* text, int length) {
    for (int i = 0; i < length; ++i) Put(text[i], IsControl(text[i]));
  }
  void PutRepeated(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
  void PutText(const char* text, int length) {
    for (int i = 0; i < length; ++i) Put(text[i]);
  }
};

// One "%" conversion: flags, width, precision, "l", the letter.
struct Conversion {
  char flags[8] = {};
  int flagCount = 0;
  int width = -1;
  int precision = -1;
  bool isLong = false;
  char letter = 0;
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Reads the digits at `p` into *value, at most kMaxFieldWidth; returns the
// position after them.
const char* ReadFieldNumber(const char* p, int* value) {
  *value = 0;
  while (*p >= '0' && *p <= '9') {
    if (*value <= kMaxFieldWidth) *value = *value * 10 + (*p - '0');
    ++p;
  }
  if (*value > kMaxFieldWidth) *value = kMaxFieldWidth;
  return p;
}

// Parses after the "%"; returns the position after the letter, or null when
// the text after "%" is not a complete conversion.
const char* ParseConversion(const char* p, Conversion* conv) {
  while (IsFlag(*p)) {
    if (conv->flagCount < 7) conv->flags[conv->flagCount++] = *p;
    ++p;
  }
  if (*p >= '0' && *p <= '9') p = ReadFieldNumber(p, &conv->width);
  if (*p == '.') p = ReadFieldNumber(p + 1, &conv->precision);
  if (*p == 'l') {
    conv->isLong = true;
    ++p;
  }
  if (*p == 0) return nullptr;
  conv->letter = *p;
  return p + 1;
}

bool HasFlag(const Conversion& conv, char flag) {
  return std::memchr(conv.flags, flag, static_cast<size_t>(conv.flagCount)) != nullptr;
}

// A text with width and precision, padded with blanks ("-" pads on the
// right). Written piece by piece: no length limit.
void PutString(OutputBuffer& out, const Conversion& conv, const char* text) {
  if (text == nullptr) text = "(null)";
  int length = 0;
  while (text[length] != 0 && (conv.precision < 0 || length < conv.precision)) ++length;
  const int pad = conv.width > length ? conv.width - length : 0;
  const bool left = HasFlag(conv, '-');
  if (!left) out.PutRepeated(' ', pad);
  out.PutName(text, length);
  if (left) out.PutRepeated(' ', pad);
}

// A number or character through the standard formatter with exactly the
// conversion's flags, width and precision.
void PutNumber(OutputBuffer& out, const Conversion& conv, va_list& args) {
  char spec[32];
  int n = 0;
  spec[n++] = '%';
  for (int i = 0; i < conv.flagCount; ++i) spec[n++] = conv.flags[i];
  const int width = conv.width < kMaxNumberWidth ? conv.width : kMaxNumberWidth;
  const int precision = conv.precision < kMaxNumberWidth ? conv.precision : kMaxNumberWidth;
  if (width >= 0) n += std::snprintf(spec + n, sizeof spec - static_cast<size_t>(n), "%d", width);
  if (precision >= 0) n += std::snprintf(spec + n, sizeof spec - static_cast<size_t>(n), ".%d", precision);
  char text[2 * kMaxNumberWidth + 32];
  int length = 0;
  const bool isSigned = conv.letter == 'd';
  if (conv.letter == 'c') {
    spec[n++] = 'c';
    spec[n] = 0;
    length = std::snprintf(text, sizeof text, spec, static_cast<unsigned char>(va_arg(args, int)));
  } else if (conv.isLong) {
    spec[n++] = conv.letter;
    spec[n] = 0;
    const uint32_t raw = va_arg(args, uint32_t);
    length = isSigned ? std::snprintf(text, sizeof text, spec, static_cast<int>(static_cast<int32_t>(raw)))
                      : std::snprintf(text, sizeof text, spec, static_cast<unsigned>(raw));
  } else {
    spec[n++] = conv.letter;
    spec[n] = 0;
    const unsigned raw = static_cast<unsigned>(va_arg(args, int)) & 0xFFFFu;
    length = isSigned ? std::snprintf(text, sizeof text, spec, static_cast<int>(static_cast<int16_t>(raw)))
                      : std::snprintf(text, sizeof text, spec, raw);
  }
  if (length < 0) return;
  if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
  out.PutText(text, length);
}

void FormatTo(OutputBuffer& out, const char* format, va_list& args) {
  const char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    const char* start = p;
    ++p;
    switch (*p) {
      case '#':
      case 'w':
        // Class markers: the marker character and its letter.
        if (p[1] != 0) ++p;
        ++p;
        continue;
      case '^':
      case '`':
        ++p;
        continue;
      case '~':
        (void)va_arg(args, int);
        (void)va_arg(args, int);
        ++p;
        continue;
      case '$': {
        const char c = static_cast<char>(va_arg(args, int));
        const int count = static_cast<int16_t>(va_arg(args, int) & 0xFFFF);
        out.PutRepeated(c, count);
        ++p;
        continue;
      }
      case '%':
        out.Put('%');
        ++p;
        continue;
      case '\x01': case '\x02': case '\x03': case '\x04': case '\x05': case '\x06': case '\x07':
      case '\x08': case '\x09': case '\x0A': case '\x0B': case '\x0C': case '\x0D': case '\x0E':
      case '\x0F': case '\x10': case '\x11': case '\x12': case '\x13': case '\x14': case '\x15':
      case '\x16': case '\x17': case '\x18': case '\x19': case '\x1A': case '\x1B': case '\x1C':
      case '\x1D': case '\x1E': case '\x1F': case '\x7F':
        // A name's control byte placed in a format by AppendNameToFormat.
        out.Put(*p, true);
        ++p;
        continue;
      case 0:
        out.Put('%');
        continue;
      default:
        break;
    }
    Conversion conv;
    const char* after = ParseConversion(p, &conv);
    if (after == nullptr) {
      // An unfinished conversion at the end: shown as it stands.
      out.PutText(start, static_cast<int>(std::strlen(start)));
      return;
    }
    switch (conv.letter) {
      case 's':
        PutString(out, conv, va_arg(args, const char*));
        break;
      case 'd':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
        PutNumber(out, conv, args);
        break;
      default:
        // No text uses another letter: shown as it stands, nothing taken.
        out.PutText(start, static_cast<int>(after - start));
        break;
    }
    p = after;
  }
}

}  // namespace

void ShowMessage(const char* format, ...) {
  OutputBuffer out;
  va_list args;
  va_start(args, format);
  FormatTo(out, format, args);
  va_end(args);
  out.Flush();
}

void ShowError(const char* text) { ShowMessage("\n%s", text); }

void AppendNameToFormat(char* line, size_t capacity, const char* name) {
  size_t at = std::strlen(line);
  for (const char* c = name; *c != '\0' && at + 2 < capacity; ++c) {
    if (*c == '%' || IsControl(*c)) line[at++] = '%';
    line[at++] = *c;
  }
  line[at] = '\0';
}
