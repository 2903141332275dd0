// A writer's hidden files on a shared data disk carry a lock of the writer
// for as long as it lives: an open-file-description record lock (F_OFD_SETLK)
// on each file, which the kernel, and a network file system's client, drop
// when the process ends however it ends. Whether a writer is gone is asked of
// these locks, never of a clock or a process id: a host's clock may be off and
// a process id may be given to another program. Internal to platform/.
#pragma once

#include <filesystem>

namespace ncw::writer_lock {

// Takes the writer's lock on fd, a file open for writing, without waiting.
// 0 when it is held; EAGAIN when another program holds a lock on the file
// (a recovery that is taking it); another errno when the file system gives no
// locks, and the file then goes unlocked.
int Take(int fd);

// Keeps fd, and its lock, open as the writer's hold on the file at host until
// Release(host) or the end of the process. A file kept before under that name
// is let go.
void Keep(const std::filesystem::path& host, int fd);
// Lets go of the hold on the file at host, if any (after it was deleted or
// renamed away).
void Release(const std::filesystem::path& host);

// The answer of the locks about the file at host.
enum class Holder {
  None,     // no program holds it (or it is not there): its writer is gone
  Writer,   // a program holds it: its writer lives
  Unknown,  // no answer (an error, no locks on this file system)
};
// Asks without waiting. With a non-null `keep`, a file that no one holds is
// left open in *keep (-1 otherwise) under a lock of the caller, so that no
// writer takes it up again before the caller is done with it.
Holder Probe(const std::filesystem::path& host, int* keep = nullptr);

}  // namespace ncw::writer_lock
