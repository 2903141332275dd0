// Error numbers of the PC platform. Every file or device failure carries one of
// these; screens and the activity log show them as numbers.
#pragma once

namespace ncw {

enum DosError : int {
  kOk = 0,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,  // also "write protected"
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathAccessError = 75,
  kPathNotFound = 76,
  // Not a number of the PC's: a serial device that is the system's console
  // (the kernel writes its messages there), which no program drives as a line.
  kSystemConsole = 77,
};

// Maps a host errno value to the platform's error number.
int ErrorFromErrno(int err);

}  // namespace ncw
