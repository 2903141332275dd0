// The DOS file calls on a disk that fails where the test says: a write that
// fails part-way, a disk error at the n-th change, a program that dies after
// n changes, a lock call that fails.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>

#include "platform/disk_faults.h"
#include "platform/dos.h"
#include "platform/result.h"

namespace ncw {

class FaultyDos : public Dos, private DiskFaults {
 public:
  FaultyDos(std::map<char, std::filesystem::path> drives, char current);
  // The faults belong to this object.
  FaultyDos(const FaultyDos&) = delete;
  FaultyDos& operator=(const FaultyDos&) = delete;

  // The next `count` writes fail with `error` after writing `afterBytes`
  // bytes of the temporary file.
  void InjectWriteFault(int error, size_t afterBytes = 0, int count = 1);
  // A simulated crash. After `steps` more changes to the disk (creating and
  // filling a file, renaming, deleting, appending) every further change fails
  // with error 57 and leaves the disk as it is, as if the program had died
  // there. A negative count ends the crash.
  void InjectCrashAfter(int steps);
  bool Crashed() const { return crashAfter_ == 0; }
  // After `steps` more changes to the disk the next one fails with `error`
  // and changes nothing; the changes after it work again.
  void InjectStepFault(int error, int steps = 0);
  // The next `count` lock calls fail as the host's would with errno
  // `hostErrno` (not 0).
  void InjectLockFault(int hostErrno, int count = 1);
  int StepsTaken() const { return stepsTaken_; }  // changes to the disk so far

 private:
  Status BeforeChange() override;
  Result<size_t> BeforeWrite() override;
  int BeforeLock() override;

  int writeFaultError_ = 0;
  size_t writeFaultAfter_ = 0;
  int writeFaultCount_ = 0;
  int crashAfter_ = -1;
  int stepFaultError_ = 0;
  int stepFaultAfter_ = -1;
  int stepsTaken_ = 0;
  int lockFaultErrno_ = 0;
  int lockFaultCount_ = 0;
};

}  // namespace ncw
