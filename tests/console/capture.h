// Captures what the process writes to its standard output (handle 1) and
// feeds its standard input from given bytes, for in-process console tests.
#ifndef ZOK_TESTS_CONSOLE_CAPTURE_H
#define ZOK_TESTS_CONSOLE_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/text.h"

class CaptureOutput {
 public:
  CaptureOutput() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = dup(1);
    dup2(fileno(file_), 1);
  }
  ~CaptureOutput() { Restore(); }
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  // Ends the capture and returns the bytes written.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Standard input reads `bytes`, then end of input.
class FeedInput {
 public:
  explicit FeedInput(const std::string& bytes) {
    file_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
    saved_ = dup(0);
    dup2(fileno(file_), 0);
    ResetPlatformForTests();
  }
  ~FeedInput() {
    dup2(saved_, 0);
    close(saved_);
    std::fclose(file_);
    ResetPlatformForTests();
  }
  FeedInput(const FeedInput&) = delete;
  FeedInput& operator=(const FeedInput&) = delete;

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

#endif
