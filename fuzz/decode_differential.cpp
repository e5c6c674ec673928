// dezok's decoders against the reference decoder on the same raw streams:
// one solid group of 1 to 3 members through the version-1.5 decoder, the
// version-2.0 decoder with the 64 KB window or with the paged window. Both
// must hand on the same bytes and agree on whether the data ran out; when
// it did, only the bytes the packed data fixes (before the step that
// crossed its end) must agree, and the group's later members are not
// compared.
//
// Input: a control byte (decoder = value mod 3, members = 1 + (value div 3)
// mod 3); per member the declared size (3 bytes, little-endian, capped),
// and for every member but the last the packed length (2 bytes); then the
// packed bytes of each member in turn, the last taking the rest.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode.h"
#include "fuzz/differential.h"
#include "tests/reference/reference.h"

namespace {

uint32_t TakeLe(const uint8_t** data, size_t* size, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(TakeByte(data, size)) << (8 * i);
  return v;
}

// Says where the two decoders part, then ends the run as a finding.
[[noreturn]] void Disagree(size_t member, const differential::MemberResult& d, const zokref::Decoded& r) {
  size_t at = 0;
  while (at < d.bytes.size() && at < r.bytes.size() && d.bytes[at] == r.bytes[at]) ++at;
  std::fprintf(stderr,
               "member %zu: dezok %zu bytes%s, reference %zu bytes%s (%zu fixed by the data); first difference "
               "at byte %zu\n",
               member, d.bytes.size(), d.overrun ? " (ran out of data)" : "", r.bytes.size(),
               r.overrun ? " (ran out of data)" : "", r.stableSize, at);
  std::abort();
}

}  // namespace

ZOK_FUZZ_TARGET(decode_differential) {
  const uint8_t control = TakeByte(&data, &size);
  const differential::Decoder decoder = static_cast<differential::Decoder>(control % 3);
  const int count = 1 + (control / 3) % 3;
  // Sizes up to 2 MB: past the paged window's reach, still quick.
  const uint32_t sizeCap = decoder == differential::Decoder::kV20Large ? 0x1FFFFF : 0x3FFFF;
  std::vector<differential::GroupMember> members(static_cast<size_t>(count));
  std::vector<size_t> lengths(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    members[static_cast<size_t>(i)].size = TakeLe(&data, &size, 3) & sizeCap;
    if (i + 1 < count) lengths[static_cast<size_t>(i)] = TakeLe(&data, &size, 2);
  }
  std::vector<zokref::Member> refMembers;
  for (int i = 0; i < count; ++i) {
    differential::GroupMember& m = members[static_cast<size_t>(i)];
    const size_t n = i + 1 < count ? std::min(lengths[static_cast<size_t>(i)], size) : size;
    m.packed.assign(data, data + n);
    data += n;
    size -= n;
    refMembers.push_back({m.packed, m.size});
  }

  const std::vector<differential::MemberResult> dezok = differential::DecodeGroup(decoder, members);
  const std::vector<zokref::Decoded> ref =
      decoder == differential::Decoder::kV15
          ? zokref::DecodeV15Group(refMembers)
          : zokref::DecodeV20Group(decoder == differential::Decoder::kV20 ? zokref::V20Window::k64K
                                                                          : zokref::V20Window::kLarge,
                                   refMembers);
  for (size_t i = 0; i < members.size(); ++i) {
    const differential::MemberResult& d = dezok[i];
    const zokref::Decoded& r = ref[i];
    if (!r.overrun) {
      // Data that suffices for the reference suffices for dezok.
      if (d.overrun || d.bytes != r.bytes) Disagree(i, d, r);
      continue;
    }
    // The data ran out. dezok notices before its next step, so it either
    // stopped too or had just finished the member; the bytes before the
    // step that crossed the end are fixed by the data.
    if (!d.overrun && static_cast<int64_t>(d.bytes.size()) < int64_t{members[i].size}) Disagree(i, d, r);
    if (d.bytes.size() < r.stableSize || r.bytes.size() < r.stableSize ||
        !std::equal(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(r.stableSize), d.bytes.begin()))
      Disagree(i, d, r);
    break;
  }
  return 0;
}
