// Runs a built data tool with a command line and collects what it printed.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace songs_test {

struct ToolResult {
  int exit_code = -1;
  std::string out;  // standard output and standard error together
};

inline ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
  test_support::CommandResult c = test_support::RunCommand(tool, args);
  return ToolResult{c.exit_code, std::move(c.out)};
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << text;
}

// A fresh folder for one test's files.
inline std::string TempFolder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("odemo-songs-" + name + "-" +
                                                       std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace songs_test
