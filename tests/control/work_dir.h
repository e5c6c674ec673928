// A fresh host directory as the current directory of an in-process test,
// with the emulated machine reset so that its DOS current directory is this
// one. Settings (ZOK_MEMORY, ...) given to the constructor apply until the
// destructor, which restores the directory and removes it.
#ifndef ZOK_TESTS_CONTROL_WORK_DIR_H
#define ZOK_TESTS_CONTROL_WORK_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dezok/control/control.h"
#include "platform/platform.h"

using Settings = std::map<std::string, std::string>;

class WorkDir {
 public:
  explicit WorkDir(const Settings& settings = {}) : settings_(settings) {
    std::string pattern = (std::filesystem::temp_directory_path() / "spine_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    for (const auto& [name, value] : settings_) setenv(name.c_str(), value.c_str(), 1);
    ResetPlatformForTests();
    ResetDezokForTests();
  }
  ~WorkDir() {
    ResetDezokForTests();
    for (const auto& [name, value] : settings_) unsetenv(name.c_str());
    std::filesystem::current_path(previous_);
    ResetPlatformForTests();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  void Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void MakeDirectory(const std::string& name) const { std::filesystem::create_directories(path_ / name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  // Names in the directory, sorted.
  std::string Listing() const {
    std::string names;
    std::map<std::string, bool> sorted;
    for (const auto& e : std::filesystem::directory_iterator(path_)) sorted[e.path().filename().string()] = true;
    for (const auto& [name, ignored] : sorted) names += name + " ";
    return names;
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  Settings settings_;
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

#endif
