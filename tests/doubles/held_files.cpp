/*
 * Opens and locks files so that they look in use, keeping the descriptors in fds_ until the
 * destructor closes them and thereby drops the locks.
 */
#include "doubles/held_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ncw::test {

HeldFiles::~HeldFiles() {
  for (int fd : fds_) ::close(fd);
}

bool HeldFiles::Hold(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open file description lock conflicts even with another open of the file in this same
  // process. The call does not wait, and the zero length covers the whole file.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  fds_.push_back(fd);
  return true;
}

bool HeldFiles::HoldWriter(const std::filesystem::path& dir, const std::string& writer) {
  bool all = true;
  const std::string ending = "." + writer;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      all = Hold(e.path()) && all;
  }
  return all;
}

}  // namespace ncw::test
