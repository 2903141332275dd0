/*
 * Keeps countdowns for the injected faults and answers the hooks that Dos reaches through
 * SetFaults. Each Inject call arms or replaces one countdown, and the matching Before hook uses it
 * up.
 */
#include "doubles/faulty_dos.h"

#include <utility>

#include "platform/errors.h"

namespace ncw {

FaultyDos::FaultyDos(std::map<char, std::filesystem::path> drives, char current) : Dos(std::move(drives), current) {
  SetFaults(this);
}

void FaultyDos::InjectWriteFault(int error, size_t afterBytes, int count) {
  writeFaultError_ = error;
  writeFaultAfter_ = afterBytes;
  writeFaultCount_ = count;
}

void FaultyDos::InjectCrashAfter(int steps) { crashAfter_ = steps < 0 ? -1 : steps; }

void FaultyDos::InjectStepFault(int error, int steps) {
  stepFaultError_ = error;
  stepFaultAfter_ = steps < 0 ? -1 : steps;
}

void FaultyDos::InjectLockFault(int hostErrno, int count) {
  lockFaultErrno_ = hostErrno;
  lockFaultCount_ = count;
}

Status FaultyDos::BeforeChange() {
  // The decrement from 0 to -1 disarms the fault, so it strikes once: with steps 2, two changes
  // pass and the third fails. That failed change counts neither towards the crash nor in
  // stepsTaken_.
  if (stepFaultAfter_ >= 0 && stepFaultAfter_-- == 0) return stepFaultError_;
  if (crashAfter_ == 0) return kDeviceIoError;
  if (crashAfter_ > 0) --crashAfter_;
  ++stepsTaken_;
  return kOk;
}

Result<size_t> FaultyDos::BeforeWrite() {
  if (writeFaultCount_ <= 0) return {kOk};
  --writeFaultCount_;
  return {writeFaultError_, writeFaultAfter_};
}

int FaultyDos::BeforeLock() {
  if (lockFaultCount_ <= 0) return 0;
  --lockFaultCount_;
  return lockFaultErrno_;
}

}  // namespace ncw
