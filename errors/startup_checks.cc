/*
 * Decides before the run starts whether it may go on, and throws ProgramEnd if not, so a normal
 * return means that the checks passed. The DOS version is looked at first, then the data area,
 * then memory. Memory takes two resize calls in a fixed order, because the size asked for in the
 * second is learned from the refusal of the first.
 */
#include "errors/startup_checks.h"

#include "common/exit_status.h"
#include "common/program_end.h"
#include "errors/error_texts.h"

namespace padout {

namespace {

constexpr uint16_t largestRequest = 0xFFFF;

[[noreturn]] void refuse(Console& console, uint16_t code) {
  console.directLineEnd();
  console.writeDirect(errorText(code));
  console.directLineEnd();
  throw ProgramEnd{exitStatus::startupRefused};
}

// DOS must refuse the largest block while naming the size it has, then
// grant that size.
void takeAllMemory(Console& console, platform::Dos& dos) {
  platform::DosAnswer first = dos.resizeProgramBlock(largestRequest);
  if (!first.failed) refuse(console, fatalCode::memoryArena);
  if (first.code() != platform::dosError::notEnoughMemory) {
    bool damaged = first.code() == platform::dosError::memoryArenaDamaged;
    refuse(console, damaged ? fatalCode::memoryArena : fatalCode::farHeapCorrupt);
  }
  platform::DosAnswer second = dos.resizeProgramBlock(first.secondary);
  if (!second.failed) return;
  bool arena = second.code() == platform::dosError::memoryArenaDamaged ||
               second.code() == platform::dosError::notEnoughMemory;
  refuse(console, arena ? fatalCode::memoryArena : fatalCode::farHeapCorrupt);
}

}  // namespace

void checkStartUp(Console& console, platform::Dos& dos, platform::DosVersion version) {
  // DOS 1 ends without a text. 2.9 is refused with one, while 3.0 passes because the minor number
  // counts for major 2 alone.
  if (version.major < 2) throw ProgramEnd{exitStatus::startupRefused};
  if (version.major == 2 && version.minor < 10) refuse(console, fatalCode::requiresDos210);
  if (!dos.dataAreaFits()) refuse(console, fatalCode::outOfMemory);
  takeAllMemory(console, dos);
}

}  // namespace padout
