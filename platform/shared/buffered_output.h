// Standard output as both hosts give it: through the grid as the BIOS
// teletype writes when it is a console, and one buffer written out at each
// frame. Each host says how the bytes leave and how a bell rings.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/shared/host_video.h"
#include "platform/shared/standard_output.h"

namespace padout::platform {

class BufferedOutput : public StandardOutput {
 public:
  static constexpr size_t bufferSize = 64 * 1024;

  BufferedOutput(bool console, HostVideo& video);

  bool isTerminal() const override { return console_; }
  void directConsoleOutput(char character) override;
  void write(const char* data, size_t count) override;
  // Writes out what the buffer holds.
  void flush();

 protected:
  // DOS ignores a failing write; so does the program.
  virtual void writeOut(const char* data, size_t count) = 0;
  virtual void ringBell() = 0;

 private:
  bool console_;
  HostVideo& video_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
};

}  // namespace padout::platform
