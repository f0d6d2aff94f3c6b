#include "handle_object.h"

#include <utility>

namespace inet::detail {

HandleObject::HandleObject(HandleKind kind, std::shared_ptr<HandleObject> parent,
                           std::uintptr_t context)
    : kind_(kind), parent_(std::move(parent)), context_(context) {
  if (parent_) {
    settings_ = parent_->GetSettings();
    callback_.store(parent_->callback(), std::memory_order_release);
  }
}

HandleObject::~HandleObject() = default;

bool HandleObject::closed() const noexcept {
  if (closed_.load(std::memory_order_acquire)) return true;
  // A cancelled parent also covers the children opened under it after it was cancelled.
  for (const HandleObject* object = this; object != nullptr; object = object->parent_.get()) {
    if (object->cancelled_.load(std::memory_order_acquire)) return true;
  }
  return false;
}

bool HandleObject::MarkClosed() noexcept {
  if (closed_.exchange(true, std::memory_order_acq_rel)) return false;
  WakeBlockedCall();
  return true;
}

void HandleObject::CancelCalls() noexcept {
  // Marked before the children are listed: a child added after the listing sees the mark through
  // its parent, one added before is in the list and is woken here.
  cancelled_.store(true, std::memory_order_release);
  WakeBlockedCall();
  kernel::MutexLock lock(children_lock_);
  for (const auto& child : children_) {
    if (auto alive = child.lock()) alive->CancelCalls();
  }
}

Settings HandleObject::GetSettings() const {
  kernel::MutexLock lock(settings_lock_);
  return settings_;
}

void HandleObject::AddChild(const std::shared_ptr<HandleObject>& child) {
  kernel::MutexLock lock(children_lock_);
  // Drop entries of children that are gone, so a long-lived session does not grow without bound.
  std::erase_if(children_, [](const std::weak_ptr<HandleObject>& c) { return c.expired(); });
  children_.push_back(child);
}

std::vector<std::shared_ptr<HandleObject>> HandleObject::Children() const {
  kernel::MutexLock lock(children_lock_);
  std::vector<std::shared_ptr<HandleObject>> alive;
  for (const auto& child : children_) {
    if (auto strong = child.lock()) alive.push_back(std::move(strong));
  }
  return alive;
}

}  // namespace inet::detail
