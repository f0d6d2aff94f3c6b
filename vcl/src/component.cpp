/*
 * Implements the component ownership tree, its atomic state bits and the base Assign protocol. A
 * component joins its owner's list when constructed. Destruction first marks the whole owned
 * subtree as destroying, which sets the shared life record that trackers read. It then deletes the
 * children, last first, and leaves the owner's list. Free does the same marking before delete, so
 * the flag is already set while derived destructors run.
 */
#include "vcl/component.h"

#include <algorithm>

#include "kernel/thread_rules.h"
#include "vcl/exceptions.h"

namespace vcl {

namespace {
// Letters are folded for ASCII only and other bytes must match exactly, e.g. "Button1" equals
// "BUTTON1" but not "Button1 ".
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}
}  // namespace

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    // The source decides whether it can copy into this object; the base AssignTo throws, so a
    // class is assignable only if some AssignTo override accepts it.
    source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler& /*filer*/) {}

void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  OU_RULE_MAIN_THREAD("TComponent constructor");
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  OU_RULE_MAIN_THREAD("TComponent destructor");
  // Every descendant is marked before any child is deleted, so trackers on children already report
  // Deleted() while their siblings are torn down.
  Destroying();
  while (!components_.empty()) {
    TComponent* child = components_.back();
    // The child is popped and its owner cleared before delete, so its destructor does not call
    // Remove on this list while the list is being emptied.
    components_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
  // Only a component deleted directly, not through its owner's destructor, still has an owner at
  // this point.
  if (owner_ != nullptr) owner_->Remove(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // An empty name never matches, so unnamed children cannot be found by "".
  if (name.empty()) return nullptr;
  for (TComponent* child : components_)
    if (SameTextAscii(child->name_, name)) return child;
  return nullptr;
}

// Atomic read-modify-write changes one bit without losing bits that other threads set at the same
// time.
void TComponent::SetStateBit(ComponentState state, bool on) noexcept {
  const auto bit = static_cast<std::uint32_t>(state);
  if (on)
    state_.fetch_or(bit, std::memory_order_acq_rel);
  else
    state_.fetch_and(~bit, std::memory_order_acq_rel);
}

void TComponent::SetDesigning(bool designing) {
  SetStateBit(ComponentState::csDesigning, designing);
  for (TComponent* child : components_) child->SetDesigning(designing);
}

void TComponent::SetLoading(bool loading) noexcept {
  SetStateBit(ComponentState::csLoading, loading);
}

void TComponent::Destroying() noexcept {
  // Repeated calls, such as Free followed by the destructor, or a parent marking an already marked
  // child, return at once.
  if (IsDestroying()) return;
  SetStateBit(ComponentState::csDestroying, true);
  // This release store pairs with the acquire load in TTracker::Deleted.
  life_->destroying.store(true, std::memory_order_release);
  for (TComponent* child : components_) child->Destroying();
}

void TComponent::Loaded() {
  SetStateBit(ComponentState::csLoading, false);
}

void TComponent::Remove(TComponent* child) noexcept {
  // Only the first match is removed; a child that is not in the list is ignored.
  auto it = std::find(components_.begin(), components_.end(), child);
  if (it != components_.end()) components_.erase(it);
}

void Free(TComponent* component) noexcept {
  if (component == nullptr) return;
  // The flag is set while the object is still whole, before any derived destructor runs; the base
  // destructor's own call then returns at once.
  component->Destroying();
  delete component;
}

}  // namespace vcl
