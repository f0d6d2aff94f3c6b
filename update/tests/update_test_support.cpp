/*
 * Implements the shared test helpers: the dialog's state read from its three buttons, loopback
 * host strings, a tmpfs that can be made read-only, and recorders that answer message boxes and
 * record shell and exit calls through the forms and update seams. Each recorder captures `this` in
 * its seam callback and fills the public vectors that tests read afterwards.
 */
#include "update_test_support.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/last_error.h"
#include "user/message_wait.h"
#include "vcl/application.h"

namespace updatetest {

// ---- the dialog

std::string State(const update::TfOnlineDownload& d) {
  // Idle means OK and Cancel usable and Stop not, transferring is the exact opposite, and any
  // other mix is reported as "mixed".
  const bool ok = d.bOk->Enabled(), cancel = d.bCancel->Enabled(), stop = d.bStop->Enabled();
  if (ok && cancel && !stop) return "idle";
  if (!ok && !cancel && stop) return "transferring";
  return "mixed";
}

std::string Host(const testsupport::NginxServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

std::string Host(const testsupport::ScriptedServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

// ---- TmpfsMount

std::unique_ptr<TmpfsMount> TmpfsMount::Create(std::size_t size_bytes, std::string& why) {
  // path_ stays empty until the mount succeeds, so the destructor of a failed attempt skips the
  // unmount.
  std::unique_ptr<TmpfsMount> mount(new TmpfsMount(""));
  const std::string path = mount->parent_.File("mnt");
  std::filesystem::create_directory(path);
  // size caps what the tmpfs can hold, and mode=0755 sets the permissions of its root folder.
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
  if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why = "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + ")";
    return nullptr;
  }
  mount->path_ = path;
  return mount;
}

bool TmpfsMount::MakeReadOnly() {
  // MS_REMOUNT changes the flags of the existing mount in place, so what it already holds stays
  // readable.
  return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH unmounts lazily, so a file still open inside it does not make the unmount fail.
  if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
}

// ---- MessageBoxes

MessageBoxes::MessageBoxes()
    : responder_([this](const forms::testing::MessageBoxInfo& info) {
        // Every box is recorded before it is answered, including boxes answered from the queue.
        boxes.push_back(info);
        if (!answers_.empty()) {
          const forms::TModalResult answer = answers_.front();
          answers_.pop_front();
          return answer;
        }
        const auto& results = info.button_results;
        // When nothing is queued, a box that offers OK gets OK and any other box gets No.
        return std::find(results.begin(), results.end(), forms::mrOk) != results.end()
                   ? forms::mrOk
                   : forms::mrNo;
      }) {}

std::vector<std::string> MessageBoxes::Shown() const {
  std::vector<std::string> shown;
  for (const auto& box : boxes) shown.push_back(box.caption + "|" + box.text);
  return shown;
}

// ---- ShellRecorder

ShellRecorder::ShellRecorder()
    : seam_([this](shell::HWND, const char* operation, const char* file, const char* parameters,
                   const char* directory, int show) {
        // A null operation is recorded as the default verb, and a null string as "<null>", so
        // tests can tell null from empty.
        calls.push_back(Call{operation == nullptr, file ? file : "<null>",
                             parameters ? parameters : "<null>", directory ? directory : "<null>",
                             show});
        // By the ShellExecute convention a result of 32 or less is a failure, and only then is the
        // recorded last error set.
        if (static_cast<std::uintptr_t>(result) <= 32) kernel::SetLastError(last_error);
        return result;
      }) {}

// ---- ExitRecorder

ExitRecorder::ExitRecorder() : seam_([this](int code) { codes.push_back(code); }) {}

// ---- files

std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  // With an error code the iterator does not throw, so a missing folder gives an empty list.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace updatetest
