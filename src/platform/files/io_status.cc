/*
 * Translates between errno values and DOS status numbers; several errnos share one status, so a
 * round trip can change the errno: ENOTDIR becomes 3, which comes back as ENOENT.
 */
#include "platform/files/io_status.h"

#include <cerrno>

int StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    default:
      return kGeneralFailure;
  }
}

int StatusOfDirectoryError(int error) {
  // ENOTDIR gives 3 either way; only ENOENT differs here, 3 instead of the 2 it gives for a file.
  return (error == ENOENT || error == ENOTDIR) ? kPathNotFound : StatusFromErrno(error);
}

int ErrnoOfStatus(int status) {
  switch (status) {
    case kFileNotFound:
    case kPathNotFound:
    case kNoMoreFiles:
      return ENOENT;
    case kTooManyOpenFiles:
      return EMFILE;
    case kAccessDenied:
      return EACCES;
    case kLockViolation:
      return EWOULDBLOCK;
    case kWriteProtected:
      return EROFS;
    default:
      return EIO;
  }
}
