// Makes the multimedia sample of the whole-process decoder benchmark
// (scripts/bench_decoders.sh): 16-bit stereo samples of mixed tones with a
// little noise, as a raw file and as an archive of one member packed in
// the multimedia mode with CHANNELS channels (1-4, default 2; the packer
// has no switch for it).
//
//   bench_audio_archive RAW_FILE ARCHIVE [MIB] [CHANNELS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "writer/writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_audio_archive RAW_FILE ARCHIVE [MIB] [CHANNELS]\n");
    return 2;
  }
  const size_t bytes = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100) << 20;
  const unsigned long channels = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 2;
  if (channels < 1 || channels > 4) {
    std::fprintf(stderr, "bench_audio_archive: CHANNELS is 1 to 4\n");
    return 2;
  }
  Bytes samples;
  samples.reserve(bytes);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 120.0);
  for (size_t i = 0; samples.size() < bytes; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double l = 9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 97 * t) + noise(rng);
    const double r = 7000 * std::sin(2 * M_PI * 660 * t + 1) + 2500 * std::sin(2 * M_PI * 51 * t) + noise(rng);
    for (double v : {l, r}) {
      const int s = static_cast<int>(v);
      samples.push_back(static_cast<uint8_t>(s));
      samples.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  samples.resize(bytes);
  std::FILE* raw = std::fopen(argv[1], "wb");
  if (raw == nullptr || std::fwrite(samples.data(), 1, samples.size(), raw) != samples.size() || std::fclose(raw) != 0) {
    std::fprintf(stderr, "bench_audio_archive: cannot write %s\n", argv[1]);
    return 1;
  }
  WriterMember m;
  m.name = "AUDIO.RAW";
  m.data = samples;
  m.method = '3';
  m.channels = static_cast<int>(channels);
  const Bytes archive = BuildArchive(ArchiveLayout{}, {m});
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(archive.data(), 1, archive.size(), out) != archive.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "bench_audio_archive: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
