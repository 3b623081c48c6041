// The Windows host's calls for writing the fill ahead, where the file
// system reserves no space ahead (Wine): a handle, Windows' errors, and
// waits that give way to a break or a close event.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/shared/write_ahead.h"
#include "platform/windows/piece_writer.h"

namespace padout::platform::windows {

struct AheadCalls {
  using File = HANDLE;
  using Error = DWORD;
  using Writer = PieceWriter;

  // The machine's frame.
  static constexpr std::chrono::milliseconds frame{40};

  // Raised once a break or an end is asked for; never lowered in a run.
  const std::atomic<bool>* givingWay = nullptr;

  class EndWatch {
   public:
    explicit EndWatch(const std::atomic<bool>* givingWay) : givingWay_(givingWay) {}
    bool asked() const { return givingWay_ != nullptr && givingWay_->load(); }

   private:
    const std::atomic<bool>* givingWay_;
  };

  static std::optional<uint64_t> sizeOf(HANDLE file);
  static DWORD lastError() { return GetLastError(); }
  static bool roomAtLeast(HANDLE file, uint64_t bytes);
  static DWORD placeAt(HANDLE file, uint64_t size, bool cut);
  EndWatch watchForEnd() const { return EndWatch(givingWay); }
};

using WriteAhead = platform::WriteAhead<AheadCalls>;

}  // namespace padout::platform::windows
