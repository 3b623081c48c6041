// The Windows host's calls for writing the fill ahead: a handle, Windows'
// errors, and waits that give way to a break or a close event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/shared/end_requests.h"
#include "platform/shared/write_ahead.h"
#include "platform/windows/piece_writer.h"
#include "platform/windows/win32_errors.h"

namespace padout::platform::windows {

struct AheadCalls {
  using File = HANDLE;
  using Error = DWORD;
  using Writer = PieceWriter;
  // The drive did not do what it answered: a general failure.
  static constexpr DWORD cutNotMade = ERROR_GEN_FAILURE;
  // The drive was given up while it held a write.
  static constexpr DWORD notAnswering = ERROR_NOT_READY;

  // The run's breaks and ends; none where it is missing.
  const EndRequests* requests = nullptr;
  // What draws the console while a wait lasts; nothing where it is empty.
  const std::function<void()>* attendant = nullptr;

  // A break or an end asked for since it was made.
  class EndWatch {
   public:
    explicit EndWatch(const EndRequests* requests) {
      if (requests != nullptr) wait_.emplace(*requests);
    }
    bool asked() const { return wait_ && wait_->asked(); }
    uint32_t asksSince() const { return wait_ ? wait_->asksSince() : 0; }
    uint32_t asks() const { return wait_ ? wait_->asks() : 0; }

   private:
    std::optional<EndRequests::Wait> wait_;
  };

  static std::optional<uint64_t> sizeOf(HANDLE file);
  static DWORD lastError() { return GetLastError(); }
  static uint64_t room(HANDLE file);
  static bool lacksRoom(DWORD error) { return classOfError(error) == ErrorClass::diskFull; }
  static DWORD placeAt(HANDLE file, uint64_t size, bool cut);
  EndWatch watchForEnd() const { return EndWatch(requests); }
  void attendWhileWaiting() const {
    if (attendant != nullptr && *attendant) (*attendant)();
  }
};

using WriteAhead = platform::WriteAhead<AheadCalls>;

}  // namespace padout::platform::windows
