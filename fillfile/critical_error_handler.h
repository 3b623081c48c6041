// Turns DOS's critical device errors into error numbers, instead of letting
// the system ask the operator to abort, retry or ignore.
#pragma once

#include "fillfile/fill_file.h"
#include "platform/dos.h"
#include "platform/vectors.h"

namespace padout {

class CriticalErrorHandler : public platform::CriticalErrorHandler {
 public:
  CriticalErrorHandler(platform::Dos& dos, FillFile& fillFile, bool dos3OrLater);

  platform::CriticalAnswer onCriticalError(const platform::CriticalError& error) override;

  // The number a critical error gives, from the handler's table.
  static uint16_t numberFor(const platform::CriticalError& error, bool violation);

 private:
  void resetDisks();
  void closeWhatWasUnderWay();

  platform::Dos& dos_;
  FillFile& fillFile_;
  bool dos3OrLater_;
  // Set only while the handler's own disk reset runs.
  bool guard_ = false;
  // Set while the handler closes a handle a second time: a critical error
  // there must not lead to yet another close of it.
  bool closingAgain_ = false;
};

}  // namespace padout
