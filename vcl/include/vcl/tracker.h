// TTracker: watches a component across a call that may destroy it or make it start something new
// (an event handler, a message loop, a wait). Take a tracker before the call; afterwards touch the
// component again only if the tracker says it is unchanged:
//
//   const vcl::TTracker tracker(this);
//   OnDone.Fire(this, ...);            // the handler may free this component or start a new run
//   if (tracker.Changed()) return;     // nothing of the old run's end may touch it now
//
// Deleted(): the component is being destroyed (Destroying() was called: by Free, by its owner's
// destruction, or first thing in its own destructor). Changed(): Deleted(), or the component has
// begun something new since the tracker was taken (TComponent::BeginEpoch: a new run, a new
// thread object). The tracker shares a small record with the component, so it may outlive it.
//
// Threads: take and test trackers on any thread (the record's fields are atomic); what "begun
// something new" means, and on which thread it happens, is the component's own rule. Never
// throws.
#pragma once

#include <cstdint>
#include <memory>

#include "vcl/component.h"

namespace vcl {

class TTracker {
 public:
  explicit TTracker(const TComponent* component) noexcept
      : life_(component->life_), epoch_(life_->epoch.load(std::memory_order_acquire)) {}

  bool Deleted() const noexcept { return life_->destroying.load(std::memory_order_acquire); }
  bool Changed() const noexcept {
    return Deleted() || life_->epoch.load(std::memory_order_acquire) != epoch_;
  }

 private:
  std::shared_ptr<const TComponent::Life> life_;
  std::uint64_t epoch_;
};

}  // namespace vcl
