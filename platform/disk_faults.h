// Where a test makes the disk fail: the file calls (platform/dos.h) and the
// shared disk (platform/shared_disk.h) ask it before each change to the disk,
// before the bytes of a write go out and before a lock call. A Dos of the
// programs has none and asks nothing.
#pragma once

#include "platform/result.h"

#include <cstddef>

#include "platform/result.h"

namespace ncw {

class DiskFaults {
 public:
  virtual ~DiskFaults() = default;
  // Before a change to the disk (creating and filling a file, renaming,
  // deleting, appending): 0, or the error the change fails with, leaving the
  // disk as it is.
  virtual Status BeforeChange() = 0;
  // Before the bytes of a write (a temporary file of an atomic or staged
  // write, an append): 0, or the error the write fails with once as many of
  // its bytes as the value says are written.
  virtual Result<size_t> BeforeWrite() = 0;
  // Before the lock call of the directory lock: 0, or the host errno the call
  // fails with.
  virtual int BeforeLock() = 0;
};

}  // namespace ncw
