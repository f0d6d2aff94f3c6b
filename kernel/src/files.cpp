// File handles: a process-wide table of open files on POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <unordered_map>

#include "files_internal.h"
#include "kernel/files.h"
#include "kernel/mutex.h"

namespace kernel {

namespace {

using detail::Fail;
using detail::FailErrno;

// One open of a file, shared through shared_ptr by the table and any call still using it; device
// and inode identify the file for sharing checks whatever path name it was opened by.
struct OpenFile {
  int fd = -1;
  std::uint32_t access = 0;  // GENERIC_READ / GENERIC_WRITE
  std::uint32_t share = 0;   // FILE_SHARE_*
  dev_t device = 0;
  ino_t inode = 0;

  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // The descriptor goes with the last user of the file (CloseHandle or a call still using it).
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Maps handle values to open files; CreateFileA and CloseHandle also lock it directly so that
// several steps stay atomic.
class HandleTable {
 public:
  Mutex lock;

  // The open file of `handle`, kept alive for the caller; nullptr (last error set) if none.
  std::shared_ptr<OpenFile> Find(HANDLE handle) OU_EXCLUDES(lock) {
    MutexLock guard(lock);
    auto it = files.find(handle);
    // Returning a copy of the shared_ptr keeps the descriptor open for the caller even if
    // CloseHandle erases the entry meanwhile.
    if (it != files.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }

  // True when an open file of the same inode conflicts with opening it for `access`/`share`.
  bool SharingConflict(dev_t device, ino_t inode, std::uint32_t access, std::uint32_t share) const
      OU_REQUIRES(lock) {
    for (const auto& [handle, file] : files) {
      if (file->device != device || file->inode != inode) continue;
      // The check runs both ways: the new access against each existing share mode, and each
      // existing access against the new share mode. Example: an existing open with GENERIC_READ
      // and share FILE_SHARE_READ, then a new open asking GENERIC_WRITE, fails at the write test.
      if ((access & GENERIC_READ) && !(file->share & FILE_SHARE_READ)) return true;
      if ((access & GENERIC_WRITE) && !(file->share & FILE_SHARE_WRITE)) return true;
      if ((file->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
      if ((file->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
  }

  // Used by DeleteFileA: true when any open of the inode lacks FILE_SHARE_DELETE; unlike
  // SharingConflict it takes the lock itself.
  bool OpenWithoutShareDelete(dev_t device, ino_t inode) OU_EXCLUDES(lock) {
    MutexLock guard(lock);
    for (const auto& [handle, file] : files)
      if (file->device == device && file->inode == inode && !(file->share & FILE_SHARE_DELETE))
        return true;
    return false;
  }

  std::unordered_map<HANDLE, std::shared_ptr<OpenFile>> files OU_GUARDED_BY(lock);
  // Handles are never reused: a stale handle never names another file.
  HANDLE next OU_GUARDED_BY(lock) = 4;
};

// A function-local static, built on first use; C++ makes that initialization thread-safe.
HandleTable& Table() {
  static HandleTable table;
  return table;
}

// Only these bits of flags_and_attributes are stored as attributes; every other flag is dropped.
constexpr std::uint32_t kStorableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// open(2) for a disposition: first try to create exclusively where creating is allowed, so that
// "it existed" is known without a race.
int OpenForDisposition(const char* name, int access_flags, std::uint32_t disposition,
                       mode_t create_mode, bool* existed) {
  // O_CLOEXEC keeps the descriptor out of exec'd programs; O_NOCTTY stops a terminal from becoming
  // the controlling terminal.
  const int base = access_flags | O_CLOEXEC | O_NOCTTY;
  *existed = true;
  switch (disposition) {
    case CREATE_NEW:
      *existed = false;
      return ::open(name, base | O_CREAT | O_EXCL, create_mode);
    case OPEN_EXISTING:
      return ::open(name, base);
    case TRUNCATE_EXISTING:
      return ::open(name, base | O_TRUNC);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Try an exclusive create; if the name exists, open it without O_CREAT; if it vanished in
      // between (ENOENT), start over. After 8 such rounds the call gives up with -1 and the last
      // errno.
      for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(name, base | O_CREAT | O_EXCL, create_mode);
        // Any error other than EEXIST also ends here; existed is false but fd is -1, so the caller
        // fails.
        if (fd >= 0 || errno != EEXIST) {
          *existed = false;
          return fd;
        }
        // CREATE_ALWAYS empties the existing file; OPEN_ALWAYS keeps its contents.
        fd = ::open(name, base | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        if (fd >= 0 || errno != ENOENT) return fd;
        // Deleted between the two calls: try again.
      }
      return -1;
    default:
      // An unknown disposition fails like an invalid argument.
      errno = EINVAL;
      return -1;
  }
}

}  // namespace

HANDLE CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                   const void* security_attributes, std::uint32_t creation_disposition,
                   std::uint32_t flags_and_attributes, HANDLE template_file) noexcept {
  // Security attributes and template files are not supported; TRUNCATE_EXISTING without write
  // access is refused as Windows does.
  if (file_name == nullptr || *file_name == '\0' || security_attributes != nullptr ||
      template_file != 0 || creation_disposition < CREATE_NEW ||
      creation_disposition > TRUNCATE_EXISTING ||
      (creation_disposition == TRUNCATE_EXISTING && !(desired_access & GENERIC_WRITE))) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool want_read = (desired_access & GENERIC_READ) != 0;
  const bool want_write = (desired_access & GENERIC_WRITE) != 0;
  const bool truncates =
      creation_disposition == CREATE_ALWAYS || creation_disposition == TRUNCATE_EXISTING;

  // Windows semantics that POSIX (and the superuser) would not give: an existing read-only file
  // refuses write access and emptying, a folder refuses to be opened as a file.
  struct stat before {};
  // A missing file skips these checks, so creating stays possible; a later failure to open reports
  // the real error.
  if (::stat(file_name, &before) == 0) {
    if (S_ISDIR(before.st_mode)) {
      Fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // truncates also catches CREATE_ALWAYS with read-only access, which would empty the file.
    if (detail::IsReadOnlyMode(before.st_mode) && (want_write || truncates)) {
      Fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }

  // Neither read nor write requested still opens read-only, so the handle can be used for size and
  // seeking.
  const int access_flags = want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
  const std::uint32_t attributes = flags_and_attributes & kStorableAttributes;
  // FILE_ATTRIBUTE_READONLY at creation becomes mode 0444, which the process umask may narrow
  // further.
  const mode_t create_mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  HandleTable& table = Table();
  // The lock is held from the sharing check until the handle is inserted, so two concurrent opens
  // of the same file cannot both pass the check; the stat is repeated under it for that reason.
  MutexLock guard(table.lock);
  // Check sharing against the file as it is now, before creating or emptying anything.
  if (::stat(file_name, &before) == 0 &&
      table.SharingConflict(before.st_dev, before.st_ino, desired_access, share_mode)) {
    Fail(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  const int fd =
      OpenForDisposition(file_name, access_flags, creation_disposition, create_mode, &existed);
  if (fd < 0) {
    FailErrno(errno, file_name);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->access = desired_access & (GENERIC_READ | GENERIC_WRITE);
  file->share = share_mode;
  struct stat st {};
  // fstat checks the object actually opened, which may differ from the earlier stat if the path
  // changed; opening a directory read-only succeeds on POSIX and is refused here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;  // `file` closes the descriptor
  }
  file->device = st.st_dev;
  file->inode = st.st_ino;

  // Attributes asked for at creation: best-effort, like the archive bit a new file gets.
  if (!existed && (attributes & ~FILE_ATTRIBUTE_READONLY) != 0) {
    detail::WriteDosAttrib(file_name, attributes | FILE_ATTRIBUTE_ARCHIVE);
  } else if (existed && creation_disposition == CREATE_ALWAYS &&
             detail::ReadDosAttrib(file_name).has_value()) {
    detail::WriteDosAttrib(file_name, attributes | FILE_ATTRIBUTE_ARCHIVE);
  }

  // Handles run 4, 8, 12 and so on.
  const HANDLE handle = table.next;
  table.next += 4;
  table.files.emplace(handle, std::move(file));
  const bool reports_existing =
      creation_disposition == CREATE_ALWAYS || creation_disposition == OPEN_ALWAYS;
  // ERROR_ALREADY_EXISTS here is information, not failure: the handle is valid.
  SetLastError(reports_existing && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

bool ReadFile(HANDLE file, void* buffer, std::uint32_t count, std::uint32_t* bytes_read,
              void* overlapped) noexcept {
  // Zeroed first so that any early failure reports 0 bytes.
  if (bytes_read != nullptr) *bytes_read = 0;
  if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<OpenFile> open = Table().Find(file);
  if (!open) return false;
  if (!(open->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  std::uint32_t total = 0;
  auto* out = static_cast<char*>(buffer);
  // Loops over short reads until count bytes or end of file, retrying EINTR. Example: count 100
  // with 30 bytes left reads 30, then gets 0 and returns true with 30.
  while (total < count) {
    const ssize_t n = ::read(open->fd, out + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // On an error the bytes already read are still reported.
      if (bytes_read != nullptr) *bytes_read = total;
      return FailErrno(errno);
    }
    if (n == 0) break;  // end of file
    total += static_cast<std::uint32_t>(n);
  }
  if (bytes_read != nullptr) *bytes_read = total;
  return true;
}

bool WriteFile(HANDLE file, const void* buffer, std::uint32_t count, std::uint32_t* bytes_written,
               void* overlapped) noexcept {
  if (bytes_written != nullptr) *bytes_written = 0;
  if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<OpenFile> open = Table().Find(file);
  if (!open) return false;
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  std::uint32_t total = 0;
  const auto* in = static_cast<const char*>(buffer);
  bool ok = true;
  while (total < count) {
    const ssize_t n = ::write(open->fd, in + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 is treated as ENOSPC so the loop cannot spin forever.
    if (n <= 0) {
      ok = FailErrno(n < 0 ? errno : ENOSPC);
      break;
    }
    total += static_cast<std::uint32_t>(n);
  }
  if (bytes_written != nullptr) *bytes_written = total;
  return ok;
}

std::uint32_t GetFileSize(HANDLE file, std::uint32_t* size_high) noexcept {
  std::shared_ptr<OpenFile> open = Table().Find(file);
  if (!open) return INVALID_FILE_SIZE;
  struct stat st {};
  if (::fstat(open->fd, &st) != 0) {
    FailErrno(errno);
    return INVALID_FILE_SIZE;
  }
  // Example: a size of 0x100000005 gives *size_high 1 and a return value of 5.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size_high != nullptr) *size_high = static_cast<std::uint32_t>(size >> 32);
  const auto low = static_cast<std::uint32_t>(size);
  // A real low half of 0xFFFFFFFF equals INVALID_FILE_SIZE; clearing the last error lets the
  // caller tell it from a failure.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

std::uint32_t SetFilePointer(HANDLE file, std::int32_t distance, std::int32_t* distance_high,
                             std::uint32_t move_method) noexcept {
  std::shared_ptr<OpenFile> open = Table().Find(file);
  if (!open) return INVALID_SET_FILE_POINTER;
  // With distance_high, the two halves form one signed 64-bit offset: high -1 and low 0xFFFFFFFE
  // give -2. Without it, distance is sign-extended.
  const std::int64_t offset =
      distance_high == nullptr
          ? static_cast<std::int64_t>(distance)
          : static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                static_cast<std::uint32_t>(distance));
  std::int64_t base = 0;
  if (move_method == FILE_CURRENT) {
    base = ::lseek(open->fd, 0, SEEK_CUR);
  } else if (move_method == FILE_END) {
    struct stat st {};
    base = ::fstat(open->fd, &st) == 0 ? st.st_size : -1;
  } else if (move_method != FILE_BEGIN) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    FailErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  // Overflow is tested before adding; only a positive offset can overflow since base is not
  // negative here. A target below zero is ERROR_NEGATIVE_SEEK.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    Fail(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t target = base + offset;
  // Without a high part the result must fit the 32-bit return, so targets above 4 GiB - 1 are
  // refused.
  if (distance_high == nullptr && target > 0xFFFFFFFFLL) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(open->fd, target, SEEK_SET) < 0) {
    FailErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high != nullptr) *distance_high = static_cast<std::int32_t>(target >> 32);
  // Cleared so that a low half equal to INVALID_SET_FILE_POINTER reads as success.
  SetLastError(ERROR_SUCCESS);
  return static_cast<std::uint32_t>(target);
}

bool SetEndOfFile(HANDLE file) noexcept {
  std::shared_ptr<OpenFile> open = Table().Find(file);
  if (!open) return false;
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // The file is cut or extended to exactly the current position.
  const off_t position = ::lseek(open->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(open->fd, position) != 0) return FailErrno(errno);
  return true;
}

bool CloseHandle(HANDLE handle) noexcept {
  // Declared outside the locked block so that releasing the file, and close(2) if it is the last
  // user, happens after the table lock is dropped.
  std::shared_ptr<OpenFile> closing;
  HandleTable& table = Table();
  {
    MutexLock guard(table.lock);
    auto it = table.files.find(handle);
    if (it == table.files.end()) return Fail(ERROR_INVALID_HANDLE);
    closing = std::move(it->second);
    table.files.erase(it);
  }
  return true;  // the descriptor closes here, or after the last call still using it
}

bool DeleteFileA(const char* file_name) noexcept {
  if (file_name == nullptr || *file_name == '\0') return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  // lstat judges a symbolic link itself, not its target, and unlink removes only the link; a
  // link's mode bits are not read-only checked.
  if (::lstat(file_name, &st) != 0) return FailErrno(errno, file_name);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && detail::IsReadOnlyMode(st.st_mode)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  // Refused while any handle open on the same inode lacks FILE_SHARE_DELETE.
  if (Table().OpenWithoutShareDelete(st.st_dev, st.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(file_name) != 0) return FailErrno(errno, file_name);
  return true;
}

}  // namespace kernel
