#include "support/output_target.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

// Which of our standard outputs writes to `st`, or -1.
int OurOutput(const struct stat& st) {
  for (int fd : {1, 2}) {
    struct stat out;
    if (::fstat(fd, &out) == 0 && SameInode(st, out)) return fd;
  }
  return -1;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Names can collide, so callers retry with a new one. The - 1 leaves out the terminating null
// after the 62 letters and digits.
std::string RandomSix() {
  static std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  for (int i = 0; i < 6; ++i) s += kLetters[generator() % (sizeof kLetters - 1)];
  return s;
}

// The length of the valid UTF-8 sequence at `s` of a printable character
// (not a C1 control), or 0.
size_t PrintableUtf8(const unsigned char* s, size_t left) {
  int n;
  uint32_t c;
  if (s[0] >= 0xF0 && s[0] <= 0xF4) n = 4, c = s[0] & 0x07;
  else if (s[0] >= 0xE0) n = 3, c = s[0] & 0x0F;
  else if (s[0] >= 0xC2 && s[0] < 0xE0) n = 2, c = s[0] & 0x1F;
  else return 0;
  if (left < static_cast<size_t>(n)) return 0;
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (s[i] & 0x3F);
  }
  // Refuses characters written longer than needed: E0 80 AF decodes to 0x2F, below the 0x800 that
  // three bytes must reach. C2 9B gives 0x9B, a control character under 0xA0.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < 0xA0) return 0;
  return static_cast<size_t>(n);
}

// Whether the caller could write the file: by its permission bits for root
// too, whom the kernel would let through, so that a read-only file is one
// for everybody.
bool MayWrite(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void KeepOwnerAndMode(int fd, const std::string& old_path) {
  struct stat st;
  if (::stat(old_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The owner only where we may give it (root), the group where we are in
  // it; set-id bits only with both.
  const bool owned = ::fchown(fd, st.st_uid, st.st_gid) == 0;
  if (!owned && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the new file keeps our own group.
  }
  ::fchmod(fd, st.st_mode & (owned ? 07777 : 0777));
}

TOutputTarget ResolveOutput(const std::string& path) {
  TOutputTarget target;
  target.Path = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) target.Error = std::strerror(errno);
    return target;  // a new file (its folder's faults show when it is made)
  }
  if (S_ISLNK(st.st_mode)) {
    if (::stat(path.c_str(), &st) != 0) {
      target.Error = errno == ENOENT ? "a symbolic link to nothing" : std::strerror(errno);
      return target;
    }
    if (S_ISREG(st.st_mode) && OurOutput(st) < 0) {
      // The file it points to is replaced; the link stays as it was.
      char* real = ::realpath(path.c_str(), nullptr);
      if (!real) {
        target.Error = std::strerror(errno);
        return target;
      }
      target.Path = real;
      std::free(real);
    }
  }
  target.Descriptor = OurOutput(st);
  if (S_ISDIR(st.st_mode))
    target.Error = std::strerror(EISDIR);
  else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || target.Descriptor >= 0)
    target.Stream = true;
  else if (!S_ISREG(st.st_mode))
    target.Error = "not a file, a FIFO or a character device";
  else if (!MayWrite(target.Path, st))
    target.Error = "the file is read-only";
  return target;
}

std::string QuotePath(const std::string& path) {
  // An empty path is quoted as well, so a message shows '' and not a gap.
  bool plain = !path.empty();
  for (unsigned char c : path)
    if (!(std::isalnum(c) || std::strchr("/._-+,:@%=", c))) plain = false;
  if (plain) return path;
  std::string q = "'";
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  for (size_t i = 0; i < path.size();) {
    const unsigned char c = s[i];
    if (c == '\'' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (c == '\r') {
      q += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      q += static_cast<char>(c);
    } else if (const size_t n = c >= 0x80 ? PrintableUtf8(s + i, path.size() - i) : 0) {
      q.append(path, i, n);
      i += n;
      continue;
    } else {
      // Four characters and the null: byte 0x1B becomes \x1b, which a terminal prints and does not
      // obey.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      q += hex;
    }
    ++i;
  }
  return q + "'";
}

std::string RandomTemporaryName(const std::string& folder, const std::string& prefix,
                                const std::string& suffix) {
  return folder + "/" + prefix + RandomSix() + suffix;
}

// Returns a descriptor open for writing and sets path to the file's name; the lock ends when the
// descriptor is closed. On failure it returns -1 with errno set and leaves path alone.
int CreateLockedTemporary(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, std::string& path) {
  // Unnamed first: the lock is in place before any name is.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX);
    // Linking through /proc gives the unnamed file its name. linkat never replaces an existing
    // file, so EEXIST just means another try.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = folder + "/" + prefix + RandomSix() + suffix;
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        path = name;
        return fd;
      }
      if (errno != EEXIST) break;
    }
    const int error = errno;
    ::close(fd);
    // Without /proc the file cannot be named; the older way below can.
    if (error != ENOENT) {
      errno = error;
      return -1;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // The three errors above can mean that the kernel or the file system has no O_TMPFILE; others,
    // such as a folder without write permission, are reported at once.
    return -1;
  }
  // A file system without unnamed files: made under a name nobody sweeps
  // (it lacks the suffix's exact form), locked, then moved to a name of the
  // form others know without replacing anything there.
  std::string pending = folder + "/" + prefix + "XXXXXX" + suffix + ".new";
  // The random letters stand before suffix and .new, so both lengths count: for .part that is 5 +
  // 4 = 9.
  const int named = ::mkostemps(pending.data(), static_cast<int>(suffix.size() + 4), O_CLOEXEC);
  if (named < 0) return -1;
  ::flock(named, LOCK_EX);
  // umask can be read only by setting it. mkostemps creates with mode 0600; this gives the mode
  // open would have given, 0644 under a umask of 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(named, 0666 & ~mask);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomTemporaryName(folder, prefix, suffix);
    int moved = ::renameat2(AT_FDCWD, pending.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno != EEXIST) {
      // No RENAME_NOREPLACE here: a hard link cannot replace either.
      moved = ::link(pending.c_str(), name.c_str());
      if (moved == 0) ::unlink(pending.c_str());
    }
    if (moved == 0) {
      path = name;
      return named;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  ::unlink(pending.c_str());
  ::close(named);
  errno = error;
  return -1;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  std::string reason;
  if (!WriteWholeFile(path, data, size, reason))
    throw std::runtime_error(QuotePath(path) + ": cannot write (" + reason + ")");
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& reason) {
  auto fail = [&](int error) {
    reason = std::strerror(error);
    return false;
  };
  const TOutputTarget target = ResolveOutput(path);
  if (!target.Error.empty()) {
    reason = target.Error;
    return false;
  }
  std::string temp;
  const int fd = !target.Stream ? CreateLockedTemporary(FolderOf(target.Path), ".nulvane-", ".part", temp)
                 : target.Descriptor >= 0 ? ::fcntl(target.Descriptor, F_DUPFD_CLOEXEC, 0)
                                          : ::open(target.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  const char* bytes = static_cast<const char*>(data);
  int error = 0;
  for (size_t left = size; left > 0 && error == 0;) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    else bytes += n, left -= static_cast<size_t>(n);
  }
  // A full disk or a quota can show first at the sync or the close.
  if (error == 0 && !target.Stream) KeepOwnerAndMode(fd, target.Path);
  if (error == 0 && !target.Stream && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && !target.Stream && ::rename(temp.c_str(), target.Path.c_str()) != 0) error = errno;
  if (error != 0) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return fail(error);
  }
  return true;
}
