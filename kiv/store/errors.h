// How the store words what is wrong with a repository file.
//
// Every failure starts with the file's name as the user gave it, so that a
// message stands on its own in a terminal or a dialog; the words after it
// say which of a few kinds of trouble it is, because each asks the user for
// something else: a file that is "not a Kiv repository" was named by
// mistake, a "damaged" one must be written again, one "changed by another
// program" only needs opening again.
#ifndef TALLYSCOPE_KIV_STORE_ERRORS_H_
#define TALLYSCOPE_KIV_STORE_ERRORS_H_

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "com/status.h"

namespace kiv::store {

inline com::Status Damaged(const std::string& file, const std::string& what) {
  return com::Status::InvalidData(file + ": damaged: " + what);
}

inline com::Status NotRepository(const std::string& file, const std::string& why) {
  return com::Status::InvalidData(file + ": not a Kiv repository (" + why + ")");
}

// Another program committed to the file after it was opened: what was read
// before and what would be read now are not one repository.
inline com::Status ChangedSinceOpened(const std::string& file) {
  return com::Status::InvalidData(file + ": changed by another program since it was opened; "
                                         "open it again");
}

// A read-only open of a file whose last change was cut short: SQLite must
// roll the change back from its journal before anyone reads, and may not
// while the file is open read-only.
inline com::Status HotJournal(const std::string& file) {
  return com::Status::IoError(file + ": an interrupted change left its journal (" + file +
                              "-journal), which must be rolled back before the file can be read; "
                              "open it once with write access to recover it, for example with: "
                              "sqlite3 '" + file + "' 'PRAGMA quick_check'");
}

// The failure of a system call that just set errno.
inline com::Status Errno(const std::string& file, std::string_view doing) {
  const int error = errno;
  return com::Status::IoError(file + ": " + std::string(doing) + ": " + std::strerror(error));
}

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_ERRORS_H_
