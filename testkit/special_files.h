// Special files for tests of writers that must write into them, never
// replace them: character devices and FIFOs.
//
// A test that writes to /dev/null or /dev/full itself can break the
// machine when the writer regresses and the test runs as root: the device
// is replaced by a plain file for every process on it (other tests then
// fail for no reason of theirs). So a test gets a device node of its own,
// in its folder, with the numbers of the system's, where it may make one
// (as root); otherwise the system's device, which a writer without root
// cannot replace.
#ifndef TALLYSCOPE_TESTKIT_SPECIAL_FILES_H_
#define TALLYSCOPE_TESTKIT_SPECIAL_FILES_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testkit {

struct DeviceNumbers {
  const char* name;  // as in /dev
  unsigned major;
  unsigned minor;
};

inline constexpr DeviceNumbers kNullDevice = {"null", 1, 3};
inline constexpr DeviceNumbers kFullDevice = {"full", 1, 7};

inline bool IsCharacterDevice(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A character device that behaves as `device`: a node in `folder` when the
// test may make one, else /dev's own when it is a character device; ""
// when there is neither (the caller skips, saying why).
inline std::string CharacterDevice(const std::filesystem::path& folder, const DeviceNumbers& device) {
  const std::string own = (folder / device.name).string();
  if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(device.major, device.minor)) == 0) {
    // A folder on a file system mounted without devices holds the node but
    // opens none.
    const int fd = ::open(own.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return own;
    }
    ::unlink(own.c_str());
  }
  const std::string system = std::string("/dev/") + device.name;
  return IsCharacterDevice(system) ? system : std::string();
}

inline bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace testkit

#endif  // TALLYSCOPE_TESTKIT_SPECIAL_FILES_H_
