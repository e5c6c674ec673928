// Shared pieces of the fuzz targets: running dezok in-process on bytes
// written to a file, and building archives around raw packed streams.
//
// Every target is one LLVMFuzzerTestOneInput. The same sources build the
// libFuzzer programs (clang, scripts/fuzz.sh) and, with ZOK_FUZZ_REPLAY
// defined, the replay test of the ordinary build, which calls each target
// under its own name over the committed corpora.
#ifndef ZOK_FUZZ_FUZZ_H
#define ZOK_FUZZ_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

#ifdef ZOK_FUZZ_REPLAY
#define ZOK_FUZZ_TARGET(name) int FuzzTarget_##name(const uint8_t* data, size_t size)
#else
#define ZOK_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

// The password the seed archives are encrypted with.
constexpr const char* kFuzzPassword = "SECRET";

// Forgets every subsystem's state, as at the start of a process.
void ResetAllForFuzz();

// Runs dezok's main steps with `args` (after the program name) in the fuzz
// working folder, with standard output on the null device. Returns the exit
// status the run ended with; a fatal exit unwinds back here.
int RunDezokInProcess(const std::vector<std::string>& args);

// Writes a file in the fuzz working folder (created on first use; it is
// also the current folder, drive C:).
void WriteFuzzFile(const char* name, const uint8_t* data, size_t size);

// Runs `body` with the process's exit caught the same way, after a reset;
// returns the status, or -1 when body returned normally.
int RunCatchingExit(void (*body)(void* context), void* context);

// Reads a little-endian 32-bit value from the first four bytes, advancing.
uint32_t TakeLe32(const uint8_t** data, size_t* size);
uint8_t TakeByte(const uint8_t** data, size_t* size);

// The one archive written around raw packed members (prePacked, so the
// decoders see exactly these bytes).
Bytes ArchiveAround(const std::vector<WriterMember>& members, bool solid);

#endif
