// A value that holds for the length of a scope.
#pragma once

namespace padout {

// Puts the value back as it was on every way out of the scope, the unwinding
// of an error too.
template <typename Value>
class SetWhile {
 public:
  SetWhile(Value& value, Value during) : value_(value), before_(value) { value_ = during; }
  ~SetWhile() { value_ = before_; }
  SetWhile(const SetWhile&) = delete;
  SetWhile& operator=(const SetWhile&) = delete;

 private:
  Value& value_;
  Value before_;
};

}  // namespace padout
