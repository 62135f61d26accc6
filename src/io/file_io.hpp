// Whole-file reads and crash-safe writes for the file formats.
//
// Reads: the whole file in one buffer of its own, filled by the read alone (never
// zeroed first); a large file is read in parts by the worker pool, each part into its
// place. An operating-system failure becomes `GFError::io_os` ("No such file or
// directory (os error 2)"), and text that must be UTF-8 but is not becomes IoError
// "stream did not contain valid UTF-8". The file is read into memory, never mapped:
// a file cut short while mapped would take the process down.
//
// Writes: every writer goes through `OutputFile`, and what happens depends on what the
// path names when the write starts (`WriteTarget` decides, without side effects, from
// the end of its own walk along the path's links):
//   - nothing, or a regular file: the bytes land in a fresh temporary file in the
//     target's own folder (same file system, so the final rename is atomic), under a
//     short name of fixed length (".vormid-<16 hex digits>.tmp": any name the folder
//     can hold, the target's included, leaves room for it); `commit` flushes it to
//     disk, checks that the target is still missing or a regular file, renames the
//     temporary file over it and syncs the folder, so the new name survives a crash
//     right after. Until the rename the target is untouched, and a writer that throws
//     leaves no temporary file behind. A new file gets 0666 minus the umask. A
//     replaced file's permission bits are kept (st_mode & 0777: the set-user-id,
//     set-group-id and sticky bits are not carried over to a file that someone else
//     has now written), and so are its owner and group where the process may set them
//     (root may; others keep the group when they belong to it). An existing file that
//     the caller could not open for writing (a read-only file; access checked with the
//     effective ids, as open() would) is refused with its error, "Permission denied
//     (os error 13)", before anything is written: the rename would otherwise replace
//     it, since only the folder's permissions govern a rename.
//   - a FIFO or a character device: opened and written in place, never replaced
//     ("/dev/null" stays a device, a FIFO hands the bytes to its reader; opening a
//     FIFO waits for a reader). So is a file reached through a link of /proc, which
//     names a file some process holds open: a descriptor of this process
//     ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3") is written through a duplicate,
//     exactly as printing to it would (so "/dev/stdout" prints the bytes whether the
//     output is a terminal, a pipe or a file); any other regular file named there is
//     opened and appended to. There is no atomicity and nothing to sync: a failure part-way
//     leaves what was written so far.
//   - a directory, a socket or a block device: refused with IoError before anything is
//     written: "Is a directory (os error 21)", "No such device or address (os error 6)"
//     (what opening a socket says), "Operation not supported (os error 95)" (a block
//     device is a disk: neither overwritten nor replaced).
// A symbolic link is followed to the end of its chain (a relative link from its own
// folder) and the file it leads to is written, whether it exists or not; the links
// stay links. A chain that does not end gives "Too many levels of symbolic links (os
// error 40)". A target that changes between the look and the write (a link pointed
// elsewhere, a FIFO put in a file's place) is refused with "Resource temporarily
// unavailable (os error 11)" rather than written the wrong way; a new try looks again.
//
// Several files committed together (`commit_together`, a Parquet pair): every file is
// written and flushed first; only then is any renamed over its target, each target
// checked again just before. A rename that fails undoes the renames before it (an
// existing target is swapped with its new file, not overwritten, until the last
// rename has succeeded), so a failure leaves every target as it was and no temporary
// file behind. A crash between the renames can still leave some targets new and the
// others old, and a file system that cannot swap two names (RENAME_EXCHANGE) loses
// the undo.
//
// Blocking calls: an open, a read or a write that a signal interrupts (EINTR, or a
// write cut short) runs the signal check at once (check_interrupt_now) and is retried
// only when no handler asked to stop, so Ctrl-C ends a read of a pipe that never
// delivers, an open of a FIFO that no peer opens, or a write to a reader that stopped
// reading, with Interrupted. On a FIFO or a character device each such system call
// runs with the host's lock let go (core/util/blocking_call.hpp), so a peer that is a
// thread of the same program can feed or drain it; regular files keep the lock.
//
// Threads: every function is safe to call from several threads on different paths.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <arrow/type_fwd.h>

namespace vormid::io {

// The bytes of a file read whole. A handle to an Arrow buffer: moving it is cheap, and
// readers that parse with Arrow take the buffer itself without a copy.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::shared_ptr<arrow::Buffer> buffer) : buffer_(std::move(buffer)) {}
  // A copy of `bytes` (tests and callers that hold text already).
  static FileBytes copy_of(std::string_view bytes);

  const char* data() const;
  std::size_t size() const;
  std::string_view view() const { return {data(), size()}; }
  // Explicit: a view taken from a temporary would dangle the moment the temporary goes.
  explicit operator std::string_view() const { return view(); }
  friend bool operator==(const FileBytes& a, std::string_view b) { return a.view() == b; }

  // The bytes as an Arrow buffer (shared, not copied); nullptr when empty-handed
  // (default-constructed or released).
  const std::shared_ptr<arrow::Buffer>& buffer() const { return buffer_; }
  // Lets go of the bytes (the memory is freed with the last handle); size() is 0 after.
  void release() { buffer_.reset(); }

 private:
  std::shared_ptr<arrow::Buffer> buffer_;
};

// An open file descriptor, closed when the object goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over: the caller closes it.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// open(2) of `path` with `flags` (O_CLOEXEC is added) and `mode`, retried when a signal
// interrupts it (see Blocking calls above); with `may_wait`, the open may wait for a
// peer (a FIFO or a character device) and runs with the host's lock let go. Throws
// IoError (os error) on failure.
FileDescriptor open_file(const std::filesystem::path& path, int flags, mode_t mode = 0,
                         bool may_wait = false);

// True for the kinds of file whose open, reads and writes may wait for a peer: a FIFO
// or a character device.
bool may_wait_on_peer(mode_t mode);

// The whole content of `path`. Throws IoError (os error) when it cannot be opened or
// read, std::bad_alloc when it does not fit in memory.
FileBytes read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, then checks that the bytes are UTF-8. Throws IoError "stream did
// not contain valid UTF-8" when they are not.
FileBytes read_file_text(const std::filesystem::path& path);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above
// U+10FFFF). Large texts are checked in parts on the worker pool.
bool is_valid_utf8(std::string_view bytes);

// Where a write to a path lands (see Writes above), decided from what the path names
// now; nothing is opened or created, so a writer of several files can check them all
// before writing the first.
class WriteTarget {
 public:
  enum class Kind {
    kReplace,  // missing or a regular file: a temporary file renamed over `path()`
    kInPlace,  // a FIFO, a character device or an open file: opened and written as it is
  };

  // Throws IoError (os error) for a directory, a socket, a block device, a chain of
  // links that does not end, a path the system refuses to look up (EACCES, ENOTDIR),
  // or an existing regular file the caller may not write (EACCES, EPERM, EROFS,
  // ETXTBSY: what access(W_OK) says).
  static WriteTarget of(const std::filesystem::path& path);

  Kind kind() const { return kind_; }
  // kReplace: the file to replace or create, links followed; kInPlace: the path as
  // given (opened through its links by the system, so /dev/stdout reaches the process's
  // own output).
  const std::filesystem::path& path() const { return path_; }

  // True when both targets are one file: one existing file (device and inode, so hard
  // links and paths through links or ".." count), or one missing name in one folder.
  bool same_file(const WriteTarget& other) const;

 private:
  Kind kind_ = Kind::kReplace;
  std::filesystem::path path_;
  mode_t mode_ = 0666;   // kReplace: the permissions the new file gets
  bool keep_mode_ = false;  // kReplace: `mode_` is the replaced file's, set past the umask
  uid_t uid_ = 0;        // kReplace with keep_mode_: the replaced file's owner and group
  gid_t gid_ = 0;
  bool append_ = false;  // kInPlace: a regular file held open elsewhere, written at its end
  bool may_wait_ = false;  // kInPlace: a FIFO or a character device
  int descriptor_ = -1;  // kInPlace: this process's own descriptor the path names
  // Identity: the file's device and inode, or for a missing file its folder's and its name.
  bool known_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string missing_name_;

  friend class OutputFile;
};

// One write of a whole file, the way its WriteTarget says.
class OutputFile {
 public:
  // Replace: creates the temporary file beside the target, with the target's kept
  // mode, owner and group (IoError when the folder cannot take a new file, or the
  // mode cannot be set). In place: opens the target for writing, waiting for a FIFO's
  // reader (Ctrl-C ends the wait); IoError when it cannot be opened, and "Resource
  // temporarily unavailable (os error 11)" when what it opened is not the file the
  // target looked at (swapped in between: a new try looks again).
  explicit OutputFile(const WriteTarget& target);
  explicit OutputFile(const std::filesystem::path& path) : OutputFile(WriteTarget::of(path)) {}
  ~OutputFile();  // removes the temporary file unless committed; never throws
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends all of `bytes`, retrying short writes; a signal that interrupts a write
  // runs the signal check first. Throws IoError (os error) or Interrupted.
  void write(std::string_view bytes);

  // The bytes are complete. Replace: flushed to disk and closed, the target still
  // untouched. In place: closed, so the reader sees the end. Once is enough; a second
  // call does nothing. Throws IoError (os error).
  void finish();

  // finish(), then, for Replace: checks that the target is still missing or a regular
  // file (EAGAIN otherwise), renames over it and syncs the folder. Throws IoError (os
  // error); after a failure before the rename the target is unchanged and the
  // temporary file is gone. A failed sync of the folder is reported although the new
  // file is in place.
  void commit();

  // Commits several files together (see Writes above): finishes each, checks every
  // Replace target, then renames them in order, undoing the earlier renames when a
  // later one fails. Throws as commit() does.
  friend void commit_together(std::span<OutputFile* const> files);

 private:
  // Throws EAGAIN unless the target is still missing or a regular file.
  void check_target() const;

  WriteTarget target_;
  std::filesystem::path temp_;  // kReplace only
  FileDescriptor file_;
  bool finished_ = false;
  bool committed_ = false;
};

void commit_together(std::span<OutputFile* const> files);

// Writes `bytes` as the whole new content of `path` through an OutputFile.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vormid::io
