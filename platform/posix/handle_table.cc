/*
 * Finds free handles and open files in a fixed array, where a valid descriptor is what marks a
 * slot as used.
 */
#include "platform/posix/handle_table.h"

namespace padout::platform::posix {

// Nobody is left to be told of a failure here.
HandleTable::~HandleTable() {
  for (OpenFile& file : files_) {
    if (!file.fd.valid()) continue;
    // The descriptor is still open here: files_ is destroyed only after this body has run.
    file.ahead.settle(file.fd.get());
  }
}

std::optional<uint16_t> HandleTable::freeHandle() const {
  for (uint16_t handle = stdHandle::firstFile; handle < handleCount; ++handle) {
    if (!files_[handle].fd.valid()) return handle;
  }
  return std::nullopt;
}

OpenFile* HandleTable::fileOf(uint16_t handle) {
  if (handle < stdHandle::firstFile || handle >= handleCount || !files_[handle].fd.valid()) {
    return nullptr;
  }
  return &files_[handle];
}

}  // namespace padout::platform::posix
