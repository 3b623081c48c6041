// A plain vector table: what both machines keep for the vectors the program
// replaces.
#pragma once

#include <array>

#include "platform/vectors.h"

namespace padout::platform {

// Keeps the pointers it is given and never deletes them, so a handler must outlive its place here.
// A null pointer, the starting state, means none is set.
class VectorTable : public Vectors {
 public:
  CriticalErrorHandler* criticalErrorHandler() override { return critical_; }
  void setCriticalErrorHandler(CriticalErrorHandler* handler) override { critical_ = handler; }
  KeyboardHandler* keyboardHandler() override { return keyboard_; }
  void setKeyboardHandler(KeyboardHandler* handler) override { keyboard_ = handler; }
  ArithmeticHandler* arithmeticHandler(uint8_t vector) override {
    return arithmetic_[slot(vector)];
  }
  void setArithmeticHandler(uint8_t vector, ArithmeticHandler* handler) override {
    arithmetic_[slot(vector)] = handler;
  }

 private:
  // Just two slots exist: overflow takes 1 and any other vector shares 0, so setting one of those
  // replaces what another of them set.
  static int slot(uint8_t vector) { return vector == vector::overflow ? 1 : 0; }

  CriticalErrorHandler* critical_ = nullptr;
  KeyboardHandler* keyboard_ = nullptr;
  std::array<ArithmeticHandler*, 2> arithmetic_{};
};

}  // namespace padout::platform
