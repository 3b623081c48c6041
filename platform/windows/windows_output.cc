#include "platform/windows/windows_output.h"

namespace padout::platform::windows {

// The bytes go as they are: no line ends are changed.
void WindowsOutput::writeOut(const char* data, size_t count) {
  if (writer_) writer_->write(data, count);
}

}  // namespace padout::platform::windows
