// The DOS handles of the files this program opened, each with its
// descriptor and what is written ahead for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/dos.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_ahead.h"

namespace padout::platform::posix {

struct OpenFile {
  UniqueFd fd;
  int drive = 0;
  FileId id;
  WriteAhead ahead;
};

class HandleTable {
 public:
  // DOS's default FILES=20: handles 0 to 19, of which 0 to 4 are standard.
  static constexpr uint16_t handleCount = 20;

  HandleTable() = default;
  // Handles still open at the end are closed as DOS closes them when a
  // process ends: what was written past their ends is cut away.
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // The lowest handle no file holds.
  std::optional<uint16_t> freeHandle() const;
  // The open file of a handle, or null for a standard or unused one.
  OpenFile* fileOf(uint16_t handle);
  void hold(uint16_t handle, OpenFile file) { files_[handle] = std::move(file); }

 private:
  std::array<OpenFile, handleCount> files_;
};

}  // namespace padout::platform::posix
