#include "errors/startup_checks.h"

#include "driver/exit_status.h"
#include "driver/program.h"
#include "driver/program_end.h"
#include "errors/error_texts.h"

namespace padout {

namespace {

constexpr uint16_t largestRequest = 0xFFFF;

[[noreturn]] void refuse(Program& program, uint16_t code) {
  program.console.directLineEnd();
  program.console.writeDirect(errorText(code));
  program.console.directLineEnd();
  throw ProgramEnd{exitStatus::startupRefused};
}

// DOS must refuse the largest block while naming the size it has, then
// grant that size.
void takeAllMemory(Program& program) {
  platform::Dos& dos = program.machine.dos();
  platform::DosAnswer first = dos.resizeProgramBlock(largestRequest);
  if (!first.failed) refuse(program, fatalCode::memoryArena);
  if (first.code() != platform::dosError::notEnoughMemory) {
    bool damaged = first.code() == platform::dosError::memoryArenaDamaged;
    refuse(program, damaged ? fatalCode::memoryArena : fatalCode::farHeapCorrupt);
  }
  platform::DosAnswer second = dos.resizeProgramBlock(first.secondary);
  if (!second.failed) return;
  bool arena = second.code() == platform::dosError::memoryArenaDamaged ||
               second.code() == platform::dosError::notEnoughMemory;
  refuse(program, arena ? fatalCode::memoryArena : fatalCode::farHeapCorrupt);
}

}  // namespace

void checkStartUp(Program& program) {
  platform::DosVersion version = program.dosVersion;
  if (version.major < 2) throw ProgramEnd{exitStatus::startupRefused};
  if (version.major == 2 && version.minor < 10) refuse(program, fatalCode::requiresDos210);
  if (!program.machine.dos().dataAreaFits()) refuse(program, fatalCode::outOfMemory);
  takeAllMemory(program);
}

}  // namespace padout
