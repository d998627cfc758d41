// Where a program's output file goes, and writing one whole or not at all.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// What a path named as an output turns out to be.
struct TOutputTarget {
  // A stream (a FIFO, a terminal, /dev/null, the program's own standard
  // output) is written to directly; anything else is a file that a
  // temporary beside it replaces by rename once it is whole.
  bool Stream = false;
  // The file to replace or the stream to open: for a symbolic link, the
  // file it points to, so that the link itself stays.
  std::string Path;
  // When the stream is where our own standard output or error already
  // goes, that descriptor (1 or 2): written there, not opened again.
  int Descriptor = -1;
  // Why nothing can be written there ("Is a directory"); empty if it can.
  std::string Error;
};

// Looks at `path` without changing anything. A file the caller could not
// write (read-only, or another's without write permission for us) is an
// Error: replacing it would overwrite what its owner protected.
TOutputTarget ResolveOutput(const std::string& path);

// Gives the file open as `fd`, about to replace `old_path`, that file's
// mode and, as far as we may, its owner and group. Nothing if `old_path` is
// not a regular file.
void KeepOwnerAndMode(int fd, const std::string& old_path);

// Whether two stat results are of one file (the same device and inode).
bool SameInode(const struct stat& a, const struct stat& b);

// A path as a message shows it: as it is when it holds only ordinary
// characters, otherwise in single quotes with control characters, quotes
// and invalid UTF-8 written as escapes (\n, \', \x1b), so that no name can
// move the cursor or recolour a terminal.
std::string QuotePath(const std::string& path);

// Creates a temporary file in `folder` that is locked (flock) before it has a
// name, then names it `prefix` + six random characters + `suffix`, so that
// nobody who honours the lock can take it for a dead one. Returns its
// descriptor (open for writing, the lock held) and sets `path`, or returns -1
// with errno set.
int CreateLockedTemporary(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, std::string& path);

// A path in `folder` named `prefix` + six random characters + `suffix`,
// for a file or folder the caller creates exclusively (and tries again if
// the name is taken).
std::string RandomTemporaryName(const std::string& folder, const std::string& prefix,
                                const std::string& suffix);

// Writes `size` bytes as the whole of `path`: through a temporary in the same
// folder renamed over it (or straight into a stream), so that a failure
// leaves whatever was there before. Returns false with the system's reason
// in `reason` ("No space left on device") when it fails.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& reason);
// The same, throwing std::runtime_error "PATH: cannot write (reason)".
void WriteWholeFile(const std::string& path, const void* data, size_t size);
