// The texts of error numbers and fatal conditions, as the fatal report
// prints them.
#pragma once

#include <cstdint>
#include <string_view>

namespace padout {

// Codes with a high byte: never handed to the error trap's handler.
namespace fatalCode {
constexpr uint16_t breakKey = 0x0100;
constexpr uint16_t requiresDos210 = 0x0101;
constexpr uint16_t outOfMemory = 0x0102;
constexpr uint16_t memoryArena = 0x0103;
constexpr uint16_t farHeapCorrupt = 0x0104;
}  // namespace fatalCode

std::string_view errorText(uint16_t code);

}  // namespace padout
