/*
 * Translates the errno of a failed host call into the platform's own error number; several causes
 * share one number, so the errno cannot be recovered from the result.
 */
#include "platform/errors.h"

#include <cerrno>

namespace ncw {

int ErrorFromErrno(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return kPermissionDenied;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL: return kBadFileName;
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return kPathAccessError;
    case ENXIO:
    case ENODEV: return kDeviceUnavailable;
    case ETIMEDOUT: return kDeviceTimeout;
    case EIO: return kDeviceIoError;
    case EPIPE: return kDeviceFault;
    case ENOMEDIUM: return kDiskNotReady;
    // An errno not listed above still comes back as a failure, never as kOk.
    default: return kDeviceIoError;
  }
}

}  // namespace ncw
