// A file's whole content, read and written as bytes, for tests that look at
// what landed on a drive.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace padout::tests {

inline std::string fileContent(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

inline void putFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace padout::tests
