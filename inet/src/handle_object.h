// The object behind every HINTERNET: kind, parent, children, closed and cancelled state, status
// callback, context value and option values. Sessions, connections and requests derive from it.
//
// Lifetime: objects are held by shared_ptr: the handle table holds one reference until the handle
// is closed, each child holds its parent, and every API call holds the object it works on for the
// call's duration. So a handle closed during a call stays valid until that call returns.
// Threads: everything here may be used from any thread; the members are atomics or guarded by
// the object's own small locks, none of which is held while a transfer blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "inet/wininet.h"
#include "kernel/mutex.h"
#include "settings.h"

namespace inet::detail {

enum class HandleKind { kSession, kConnection, kRequest };

class HandleObject {
 public:
  HandleObject(HandleKind kind, std::shared_ptr<HandleObject> parent, std::uintptr_t context);
  virtual ~HandleObject();
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  HandleKind kind() const noexcept { return kind_; }
  const std::shared_ptr<HandleObject>& parent() const noexcept { return parent_; }
  std::uintptr_t context() const noexcept { return context_; }

  // The handle value under which the table knows this object; set once when registered.
  HINTERNET handle() const noexcept { return handle_.load(std::memory_order_acquire); }
  void set_handle(HINTERNET handle) noexcept { handle_.store(handle, std::memory_order_release); }

  // True once the handle is closed or its calls are cancelled (CancelCalls on it or on a handle
  // above it): a call on it must stop and fail with ERROR_INTERNET_OPERATION_CANCELLED.
  bool closed() const noexcept;
  // Marks the object closed and wakes any call blocked on it. Returns false when it already was.
  bool MarkClosed() noexcept;
  // Cancels the calls on this handle and on every handle under it, running or later, without
  // closing any: marks each cancelled and wakes a call blocked on it. Sends no notice, allocates
  // nothing, never waits for a running call (only for the brief children locks); any thread.
  // Handles opened under it later are covered too, through closed().
  void CancelCalls() noexcept;

  INTERNET_STATUS_CALLBACK callback() const noexcept {
    return callback_.load(std::memory_order_acquire);
  }
  INTERNET_STATUS_CALLBACK SetCallback(INTERNET_STATUS_CALLBACK callback) noexcept {
    return callback_.exchange(callback, std::memory_order_acq_rel);
  }

  Settings GetSettings() const;
  template <typename Edit>
  void EditSettings(Edit&& edit) {
    kernel::MutexLock lock(settings_lock_);
    edit(settings_);
  }

  void AddChild(const std::shared_ptr<HandleObject>& child);
  // The children still alive (a snapshot; the list itself is not changed).
  std::vector<std::shared_ptr<HandleObject>> Children() const;

 protected:
  // Called by MarkClosed, on the closing thread: must be quick, must not block or throw.
  virtual void WakeBlockedCall() noexcept {}

 private:
  const HandleKind kind_;
  const std::shared_ptr<HandleObject> parent_;
  const std::uintptr_t context_;
  std::atomic<HINTERNET> handle_{nullptr};
  std::atomic<bool> closed_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<INTERNET_STATUS_CALLBACK> callback_{nullptr};
  mutable kernel::Mutex settings_lock_;
  Settings settings_ OU_GUARDED_BY(settings_lock_);
  mutable kernel::Mutex children_lock_;
  std::vector<std::weak_ptr<HandleObject>> children_ OU_GUARDED_BY(children_lock_);
};

}  // namespace inet::detail
