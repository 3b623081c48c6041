#include "platform/windows/windows_output.h"

#include <algorithm>

namespace padout::platform::windows {

// The bytes go as they are: no line ends are changed.
void WindowsOutput::writeOut(const char* data, size_t count) {
  if (output_ == INVALID_HANDLE_VALUE || output_ == nullptr) return;
  writing_.store(true);
  size_t written = 0;
  while (written < count) {
    DWORD done = 0;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - written, 1u << 30));
    if (!WriteFile(output_, data + written, wanted, &done, nullptr) || done == 0) break;
    written += done;
  }
  writing_.store(false);
}

}  // namespace padout::platform::windows
