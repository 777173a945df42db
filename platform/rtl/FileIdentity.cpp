// A file's identity from stat.
#include "rtl/FileIdentity.h"

#include <sys/stat.h>

namespace rtl {

namespace {

// Fills every field from one stat result, so two identities compare equal only when device, inode,
// size and nanosecond modification time all match.
FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds become one count: 2 s and 500 ns give 2000000500.
  identity.modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

}  // namespace

FileIdentity IdentityOfFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  return IdentityOf(info);
}

FileIdentity IdentityOfOpenFile(int fd) {
  struct stat info;
  // On failure the default identity is returned, with no field taken from `info`.
  if (::fstat(fd, &info) != 0) return {};
  return IdentityOf(info);
}

}  // namespace rtl
