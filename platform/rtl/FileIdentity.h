// Which file a path names and in what state: the device, inode, size and
// modification time, so that a program can tell later whether the file it read
// is still there as it read it, or was written, replaced or removed since.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, symbolic links followed; a path that
// cannot be looked at (missing, a dangling link) gives exists = false and
// zeros. A file written in place changes its size or modification time; one
// replaced by a rename (as every whole-file save here does) changes its inode.
FileIdentity IdentityOfFile(const std::string& path);

// The same for the file open as `fd`; exists = false (errno set) when fstat
// fails.
FileIdentity IdentityOfOpenFile(int fd);

}  // namespace rtl
