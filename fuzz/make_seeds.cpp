// Writes the seed corpora of every fuzz target from our writer:
//   fuzz_make_seeds <corpus folder>
// makes <corpus folder>/<target>/<seed name> for each target.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "tests/streamgen/streamgen.h"
#include "writer/authenticity.h"
#include "writer/comments.h"
#include "writer/packing.h"
#include "writer/writer.h"

namespace {

// Builds small, repeatable inputs with the archive writer, the two packers and the stream
// generator, and stores them as one file per seed in a folder per fuzz target. main sets root and
// creates that folder before the seed groups run, since Seed builds its paths from root. The
// helpers produce sample data, pack it into bare streams and put a target's option byte in front.
// The groups then arrange those pieces in the byte layout that the target takes apart, so a change
// to a target's input layout has to be repeated here.
std::string root;

// The mkdir result is ignored because the folder already exists from a target's second seed on. A
// failed save is reported on stderr and the remaining seeds are still attempted.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string folder = root + "/" + target;
  mkdir(folder.c_str(), 0755);
  if (!SaveBytes(bytes, folder + "/" + name)) {
    std::perror(name.c_str());
  }
}

// The prefix is the option byte that a target removes with TakeByte before it uses the rest.
Bytes WithPrefix(uint8_t prefix, const Bytes& bytes) {
  Bytes out = {prefix};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Text that compresses: repeated words with some variation.
Bytes Text(size_t size, int seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "zok ", "data "};
  std::string s;
  // The word sequence depends on the seed alone, so a rerun gives the same text. Unsigned
  // arithmetic makes the wrap in the multiplications well defined.
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    // The index comes from the upper bits because the low bits of such a generator repeat after
    // very short cycles.
    s += kWords[(x >> 16) % 6];
  }
  // The loop stops at or past the size, so the last word may be cut to make the length exact.
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Samples of a smooth signal, for the multimedia channels.
Bytes Wave(size_t size) {
  Bytes out(size);
  // Values stay between 97 (128 + 0 - 31) and 191 (128 + 63 - 0), so the cast loses nothing.
  // Sample 10 is 128 + 6 - 0 = 134, and sample 64 is 128 + 0 - 1 = 127.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(128 + ((i * 7) % 64) - ((i / 64) % 32));
  return out;
}

// The method is a character such as '3', not the number 3. Callers set a password, flags or
// channels on the returned member afterwards.
WriterMember Packed(const std::string& name, const Bytes& data, uint8_t version, uint8_t method, uint8_t dict = 0) {
  WriterMember m;
  m.name = name;
  m.data = data;
  m.neededVersion = version;
  m.method = method;
  m.dictionaryCode = dict;
  return m;
}

// Gives the layout TestRawStream reads: the unpacked size in four little-endian bytes, then the
// packed stream. A size of 3000 (0x0BB8) becomes B8 0B 00 00. The packer follows v20 and not
// m.neededVersion, so callers must pass a matching pair.
Bytes RawStream(const WriterMember& m, bool v20) {
  // Both packers keep state between calls; without the resets a stream could depend on the seeds
  // made before it.
  ResetV15Packer();
  ResetV20Packer();
  const Bytes packed = v20 ? PackV20(m, false) : PackV15(m, false);
  Bytes out;
  const uint32_t size = static_cast<uint32_t>(m.data.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

void ArchiveSeeds() {
  std::vector<std::pair<std::string, Bytes>> archives;
  archives.push_back({"stored", BuildArchive({}, {StoredMember("README.TXT", "hello\r\n"), DirectoryMember("DOCS"),
                                                  StoredMember("DOCS\\A.TXT", Text(300, 1))})});
  archives.push_back({"packed", BuildArchive({}, {Packed("A.TXT", Text(4000, 2), 15, '3'),
                                                  Packed("B.TXT", Text(5000, 3), 20, '3'),
                                                  Packed("C.TXT", Text(3000, 4), 20, '5', 2)})});
  // These members cover encryption over both packed versions and over stored data. They use
  // kFuzzPassword, the password archive_test passes when bit 0 of its option byte is set.
  WriterMember e15 = Packed("E15.TXT", Text(800, 5), 15, '3');
  e15.password = kFuzzPassword;
  WriterMember e20 = Packed("E20.TXT", Text(800, 6), 20, '3');
  e20.password = kFuzzPassword;
  WriterMember es = StoredMember("ES.TXT", "stored secret");
  es.password = kFuzzPassword;
  archives.push_back({"encrypted", BuildArchive({}, {e15, e20, es})});
  ArchiveLayout solid;
  solid.archiveFlags = ArchiveSolid;
  WriterMember s2 = Packed("S2.TXT", Text(2000, 8), 15, '3');
  WriterMember s3 = Packed("S3.TXT", Text(2000, 9), 20, '3');
  // The version-2.0 member carries its own solid flag, while S2 of version 1.5 has just the
  // archive's.
  s3.flags = FileSolid;
  archives.push_back({"solid", BuildArchive(solid, {Packed("S1.TXT", Text(2000, 7), 15, '3'), s2, s3})});
  ArchiveLayout commented;
  commented.archiveComment = "\x1b[1;33mWelcome\x1b[0m\r\n";
  WriterMember fc = StoredMember("F.TXT", "x");
  fc.comment = "file comment";
  archives.push_back({"comments", BuildArchive(commented, {fc})});
  ArchiveLayout old;
  old.format = WriterFormat::kOld;
  WriterMember o1 = Packed("OLD.TXT", Text(1500, 10), 15, '3');
  WriterMember o2 = StoredMember("OLDS.TXT", "old stored");
  o2.password = kFuzzPassword;
  archives.push_back({"old", BuildArchive(old, {o1, o2})});
  ArchiveLayout sfx;
  sfx.sfxModule = MakeSfxModule(600, false);
  archives.push_back({"sfx", BuildArchive(sfx, {StoredMember("SFX.TXT", "in a module")})});
  ArchiveLayout oldSfx;
  oldSfx.format = WriterFormat::kOld;
  oldSfx.sfxModule = MakeSfxModule(600, true);
  archives.push_back({"old_sfx", BuildArchive(oldSfx, {StoredMember("OSFX.TXT", "old module")})});
  WriterBlock unknown;
  unknown.hasData = true;
  unknown.data = Bytes(20, 0x55);
  // This archive is put together block by block because BuildArchive is given members, and here
  // other blocks must follow the member.
  ArchiveImage image;
  BeginArchive(&image, ArchiveLayout{});
  AddMember(&image, StoredMember("U.TXT", "before"));
  AddBlock(&image, unknown);
  AuthenticityBlock av;
  av.blockType = 0x76;
  av.neededVersion = 20;
  av.method = '0';
  // The record is filler of the right size, not one produced by SignArchive.
  AddAuthenticityBlock(&image, av, Bytes(kAuthenticityRecordSize, 0x20));
  archives.push_back({"blocks", image.bytes});

  for (const auto& [name, bytes] : archives) {
    // For archive_list, 0 selects l and 1 selects v. For archive_test both run t, and 1 adds the
    // password.
    for (uint8_t prefix : {0, 1}) {
      Seed("archive_list", name + "_" + std::to_string(prefix), WithPrefix(prefix, bytes));
      Seed("archive_test", name + "_" + std::to_string(prefix), WithPrefix(prefix, bytes));
    }
  }
}

void StreamSeeds() {
  Seed("decode_v15", "text", RawStream(Packed("R", Text(3000, 11), 15, '3'), false));
  Seed("decode_v15", "short", RawStream(Packed("R", Text(40, 12), 15, '1'), false));
  Seed("decode_v15", "wave", RawStream(Packed("R", Wave(2000), 15, '5'), false));
  Seed("decode_v20", "text", RawStream(Packed("R", Text(3000, 13), 20, '3'), true));
  Seed("decode_v20", "best", RawStream(Packed("R", Text(6000, 14), 20, '5'), true));
  WriterMember every = Packed("R", Text(3000, 15), 20, '3');
  every.exerciseAllSymbols = true;
  Seed("decode_v20", "every_symbol", RawStream(every, true));
  // decode_large computes the window code as 1 + byte % 4, so the prefix is code - 1: code 3 is
  // written as 2. The texts run from 79000 to 106000 bytes, longer than a 64 KB window.
  for (uint8_t code = 1; code <= 4; ++code) {
    Seed("decode_large", "dict" + std::to_string(code),
         WithPrefix(code - 1, RawStream(Packed("R", Text(70000 + code * 9000u, code), 20, '3', code), true)));
  }
  for (int channels = 1; channels <= 4; ++channels) {
    WriterMember m = Packed("R", Wave(3000), 20, '3');
    m.channels = channels;
    // An even prefix makes decode_multimedia use dictionary code 0, which matches the code these
    // members are packed with.
    Seed("decode_multimedia", "channels" + std::to_string(channels), WithPrefix(0, RawStream(m, true)));
  }
}

// A solid-target input from packed members: control, declared size,
// length and bytes each.
void AppendSolidMember(Bytes* out, uint8_t control, const Bytes& raw) {
  out->push_back(control);
  out->insert(out->end(), raw.begin(), raw.begin() + 4);
  const size_t length = raw.size() - 4;
  out->push_back(static_cast<uint8_t>(length));
  out->push_back(static_cast<uint8_t>(length >> 8));
  out->insert(out->end(), raw.begin() + 4, raw.end());
}

void SolidSeeds() {
  // The group goes from version 1.5 to 2.0 and stays there for a third member. RawStream resets
  // the packers, so no stream here was packed with knowledge of the one before.
  Bytes a;
  AppendSolidMember(&a, 0x00, RawStream(Packed("R", Text(2000, 20), 15, '3'), false));
  AppendSolidMember(&a, 0x01, RawStream(Packed("R", Text(2000, 21), 20, '3'), true));
  AppendSolidMember(&a, 0x11, RawStream(Packed("R", Text(2000, 22), 20, '3'), true));
  Seed("solid", "switching", a);
  // This group starts with dictionary code 1, drops to code 0 and ends with version 1.5.
  Bytes b;
  AppendSolidMember(&b, 0x03, RawStream(Packed("R", Text(9000, 23), 20, '3', 1), true));
  AppendSolidMember(&b, 0x01, RawStream(Packed("R", Text(3000, 24), 20, '3'), true));
  AppendSolidMember(&b, 0x00, RawStream(Packed("R", Text(3000, 25), 15, '3'), false));
  Seed("solid", "large_then_small", b);
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

void TextSeeds() {
  // Prefix 0 renders directly in video mode 3, 1 does so in mode 7, and 2 sends the text through
  // ShowCommentText in mode 3.
  Seed("ansi", "colours", WithPrefix(0, Str("\x1b[1;31mRed\x1b[44;33m on blue\x1b[0m\r\nplain\ttab\x1b[2J")));
  Seed("ansi", "cursor", WithPrefix(0, Str("\x1b[10;20HX\x1b[5AY\x1b[3BZ\x1b[2C\x1b[1D\x1b[s\x1b[u\x1b[K")));
  Seed("ansi", "mono", WithPrefix(1, Str("\x1b[7mrev\x1b[5;1mblink\x1b[m\x1b[=7h\x1b[;5H")));
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and "31" would become part of it.
  Seed("ansi", "comment", WithPrefix(2, Str("plain \x1b]0;t\x07 \x9b" "31m\x1a after eof")));
  // With no zero byte in the input, the target writes an empty list file and reads everything as
  // arguments. The last one needs no line break, since the target adds what is left over.
  Seed("command_line", "extract", Str("x\n-o+\n-r\nA.ZOK\n*.TXT\nDOCS\\"));
  Seed("command_line", "list_file", Str("A.TXT\r\nB.*\r\n@L.LST\r\n\0t\nA.ZOK\n@L.LST"));
  Seed("command_line", "exclusions", Str("*.BAK\r\n\0e\n-x*.TMP\n-x@L.LST\n-pKEY\n-wC:\\TMP\n-f\n-u\nA"));
  Seed("command_line", "switches", Str("\0v\n-av-\n-c-\n-ems-\n-kb\n-y\n-o-\n/?\nB"));
  Seed("match", "star", Str("\x00*.TXT\0README.TXT"));
  Seed("match", "tree", Str("\x01" "DOCS\\*\0DOCS\\SUB\\A.C"));
  Seed("match", "question", Str("\x00" "A?C.*\0ABC.D"));
}

void CommentSeeds() {
  const std::string ansi = "\x1b[1;33mWelcome\x1b[0m to the archive\r\n\x1b[5;10Hplaced\x1a tail";
  struct Kind {
    const char* name;
    uint8_t method;
    uint8_t version;
  };
  const Kind kinds[] = {{"stored", '0', 20}, {"packed15", '3', 15}, {"packed20", '3', 20}, {"best20", '5', 20}};
  for (const Kind& k : kinds) {
    CommentLayout c;
    c.text = ansi + std::string(200, 'x');
    c.method = k.method;
    c.neededVersion = k.version;
    const Bytes block = BuildCommentBlock(c);
    // Bit 2 of the prefix decides where the block goes: 0 makes it the archive's comment and 4 the
    // first member's. Both run l.
    Seed("comments", std::string("archive_") + k.name, WithPrefix(0, block));
    Seed("comments", std::string("file_") + k.name, WithPrefix(4, block));
  }
  CommentLayout broken;
  broken.text = "broken check";
  broken.breakTextCheck = true;
  Seed("comments", "text_check", WithPrefix(1, BuildCommentBlock(broken)));
}

void AuthenticitySeeds() {
  struct Kind {
    const char* name;
    uint8_t version;
    bool packed;
  };
  const Kind kinds[] = {{"v20", 20, false}, {"v0", 0, false}, {"v20_packed", 20, true}, {"v0_packed", 0, true}};
  for (const Kind& k : kinds) {
    ArchiveImage image;
    BeginArchive(&image, ArchiveLayout{});
    AddMember(&image, StoredMember("A.TXT", "signed text"));
    AuthenticityLayout av;
    av.recordVersion = k.version;
    av.packed = k.packed;
    const size_t block = SignArchive(&image, av);
    // Just the bytes from the authenticity block on are kept, because the target builds the part
    // before it. It uses the same member name and text, so those must be changed in both places
    // together.
    const Bytes tail(image.bytes.begin() + static_cast<long>(block), image.bytes.end());
    // Prefix 2 selects t and 1 selects v; both leave bit 2 clear, so -av- is not passed.
    Seed("authenticity", std::string(k.name) + "_t", WithPrefix(2, tail));
    Seed("authenticity", std::string(k.name) + "_v", WithPrefix(1, tail));
  }
}

// Generated groups in the differential target's layout: a control byte,
// each member's size (3 bytes) and, but for the last, its packed length
// (2 bytes), then the packed bytes.
void DifferentialSeeds() {
  struct Pick {
    uint8_t decoder;  // 0 version 1.5, 1 the 64 KB window, 2 the paged window
    uint32_t seed;
  };
  const Pick picks[] = {{0, 3}, {0, 13}, {0, 1}, {1, 4}, {1, 10}, {1, 7}, {1, 2}, {2, 4}, {2, 11}, {2, 1}};
  for (const Pick& p : picks) {
    const streamgen::Stream s = p.decoder == 0   ? streamgen::GenerateV15(p.seed)
                                : p.decoder == 1 ? streamgen::GenerateV20(p.seed, streamgen::Window::k64K)
                                                 : streamgen::GenerateV20(p.seed, streamgen::Window::kLarge);
    // The control byte can express one to three members, so longer groups are cut. The stream must
    // have at least one member, or count - 1 would wrap.
    const size_t count = std::min<size_t>(s.members.size(), 3);
    // Decoder 2 with three members gives 2 + 3 * 2 = 8, which the target reads back as 8 % 3 = 2
    // and 1 + (8 / 3) % 3 = 3.
    Bytes out = {static_cast<uint8_t>(p.decoder + 3 * (count - 1))};
    for (size_t i = 0; i < count; ++i) {
      const uint32_t n = static_cast<uint32_t>(s.members[i].expected.size());
      // The target masks this size with 0x3FFFF, or 0x1FFFFF for the paged window, so a larger
      // value would be declared differently there.
      for (int b = 0; b < 3; ++b) out.push_back(static_cast<uint8_t>(n >> (8 * b)));
      if (i + 1 < count) {
        const size_t len = std::min<size_t>(s.members[i].packed.size(), 0xFFFF);
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(static_cast<uint8_t>(len >> 8));
      }
    }
    // Packed bytes need their own loop because the target reads the sizes and lengths of the whole
    // group first. The cut at 0xFFFF matches the length written above, so the next member starts
    // where the target expects it.
    for (size_t i = 0; i < count; ++i) {
      const Bytes& packed = s.members[i].packed;
      out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(packed.size(), 0xFFFF)));
    }
    // Decoder and seed are both in the name, so picks that share a profile do not overwrite one
    // another.
    Seed("decode_differential", s.profile + "_" + std::to_string(p.decoder) + "_" + std::to_string(p.seed), out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  root = argv[1];
  // Seed creates a single folder level, so the root has to exist before the first group runs.
  mkdir(root.c_str(), 0755);
  ArchiveSeeds();
  StreamSeeds();
  SolidSeeds();
  TextSeeds();
  CommentSeeds();
  AuthenticitySeeds();
  DifferentialSeeds();
  return 0;
}
