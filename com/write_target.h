// WriteTarget: what a write to a path meets once its symbolic links are
// followed, so that a write changes what the path leads to and never the
// way there.
//
// A user who links an output or a repository elsewhere (`t.csv ->
// reports/t.csv`, a registry kept in a dotfiles folder) means the file at the
// end of the links. Renaming a new file over the link would put a plain file
// in the link's place and leave its target as it was; so writers follow the
// chain themselves (a chain of links, relative or absolute, and one whose
// end does not exist yet, which is then created) and replace the file at its
// end, beside which their temporary and their lock then lie.
//
// What lies at the end is told apart, because a write treats each kind
// differently:
//   nothing yet       a new file is created there
//   a regular file    replaced (atomic_file.h)
//   a folder          no file can be written there
//   anything else     a character or block device (/dev/null, /dev/full, a
//                     terminal), a FIFO, a socket, or a descriptor of the
//                     process reached through /proc (/dev/stdout and
//                     /dev/fd/N lead there): the system's, not a file of the
//                     user's to replace; an output is written into it, as
//                     the shell, git and sqlite3 write into what they are
//                     given. A link that lies in /proc is not followed by
//                     hand (its text, "pipe:[1234]", names no path): the
//                     kernel opens what it stands for.
#ifndef TALLYSCOPE_COM_WRITE_TARGET_H_
#define TALLYSCOPE_COM_WRITE_TARGET_H_

#include <sys/types.h>

#include <string>

#include "com/status.h"

namespace com {

struct WriteTarget {
  enum class Kind { kNew, kRegularFile, kFolder, kOther };

  Kind kind = Kind::kNew;
  // Where the write lands: the end of the links (the path as given when it
  // is no link), relative to the working folder when the path is.
  std::string path;
  // The file type bits (S_IFREG, S_IFCHR, S_IFIFO, ...) of what is there;
  // 0 for kNew.
  mode_t type = 0;
};

// Follows the links of `path`. IoError naming `path` when the way cannot be
// looked at (no right to search a folder, a link chain of more than 40
// links, a loop).
Status FindWriteTarget(const std::string& path, WriteTarget* target);

// What kOther names, for messages: "a character device", "a FIFO", ...
std::string DescribeFileType(mode_t type);

}  // namespace com

#endif  // TALLYSCOPE_COM_WRITE_TARGET_H_
