// zokpack: the packer. Packs files and directories into a ZOK archive with
// our writer, or lists archives as JSON (zokpack list --json). See
// ShowPackerHelp for the options.
#include <cstdio>

#include "zokpack/packer.h"

int main(int argc, char** argv) {
  PackerRequest request;
  if (!ParsePackerCommandLine(argc, argv, &request)) return kPackerUsageError;
  if (request.showHelp) {
    ShowPackerHelp();
    return kPackerOk;
  }
  if (request.showVersion) {
    std::printf("zokpack %s\n", kPackerVersion);
    return kPackerOk;
  }
  if (request.list) return RunJsonListing(request);
  return RunPacking(request);
}
