#include "platform/memory/memory_machine.h"

#include <stdexcept>

namespace padout::platform::memory {

MemoryMachine::MemoryMachine(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(rows * columns, untouchedCell),
      files_(MemoryFileCalls(*this), noDriveMapped_, false) {
  cursor_ = {static_cast<uint8_t>(rows - 2), 0};
  addDrive('C', 1 << 20);
  // Every break check comes to attend(), so that tests can count them.
  raiseAttention();
}

uint64_t MemoryDrive::used() const {
  uint64_t total = 0;
  for (const auto& [key, file] : files) total += file.content.size();
  return total;
}

MemoryDrive& MemoryMachine::addDrive(char letter, uint64_t capacity) {
  MemoryDrive& added = drives_[letter];
  added.capacity = capacity;
  return added;
}

void MemoryMachine::script(Service service, int occurrence, ScriptedAnswer answer) {
  scripts_.push_back({service, occurrence, answer});
}

int MemoryMachine::calls(Service service) const {
  auto found = calls_.find(service);
  return found == calls_.end() ? 0 : found->second;
}

// Counts the call whether or not an entry fits, so occurrences number from 1. The first fitting
// entry wins: one for occurrence 0 scripted earlier hides a later one for occurrence 2 of the same
// service.
std::optional<ScriptedAnswer> MemoryMachine::scripted(Service service) {
  int occurrence = ++calls_[service];
  for (const Scripted& entry : scripts_) {
    if (entry.service == service && (entry.occurrence == 0 || entry.occurrence == occurrence)) {
      return entry.answer;
    }
  }
  return std::nullopt;
}

void MemoryMachine::pressKey(int atCheck, KeyEvent event) { keys_.emplace(atCheck, event); }

void MemoryMachine::signalAt(int atCheck, int signal) { signals_[atCheck] = signal; }

void MemoryMachine::deliverKey(const KeyEvent& event) {
  platform::deliverKey(vectors_, event, typeAhead_);
}

void MemoryMachine::attend() {
  clearAttention();
  ++checks_;
  if (onAttend) onAttend();
  if (auto found = signals_.find(checks_); found != signals_.end()) {
    terminationSignal_ = found->second;
  }
  // Keys set for the same check arrive in the order they were added, which a multimap keeps for
  // equal keys.
  auto [first, last] = keys_.equal_range(checks_);
  for (auto it = first; it != last; ++it) deliverKey(it->second);
  if (countChecks_) raiseAttention();
}

void MemoryMachine::waitForAttention() {
  // The maps are sorted, so their last entries tell whether anything is still to come: a key at
  // check 7 counts while checks_ is 6 or less.
  bool eventAhead = !signals_.empty() && signals_.rbegin()->first > checks_;
  eventAhead = eventAhead || (!keys_.empty() && keys_.rbegin()->first > checks_);
  if (!eventAhead) throw std::logic_error("the program waits for a key no test presses");
}

void MemoryMachine::waitForKey() {
  ++keyWaits_;
  if (!typeAhead_.empty()) typeAhead_.pop();
}

}  // namespace padout::platform::memory
