// Events: "procedures of an object". An Event holds the callable together with the name of the
// handler it was bound to (a form file names handlers; code-assigned handlers may leave it empty).
// An event is assigned when it holds a callable, and is fired only when assigned.
//
// Any callable that accepts the event's parameters is a handler: a lambda is assigned directly
// (`http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*) {...};`),
// its result, if any, is ignored. A callable of another shape fails to compile with one error that
// names the parameter list expected (the Event<...> type in the message). A method of an object
// is bound with Bind.
//
// Var parameters are reference arguments (bool&, std::string&): the handler answers through them
// and the component reads them back after the call.
//
// Threads: an Event is a value; copying and assigning it is not synchronised, so it is written only
// while nobody fires it (components change their events only while idle). Firing never allocates.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace vcl {

class TObject;

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(Handler handler, std::string handler_name = {})  // NOLINT(google-explicit-constructor)
      : handler_(std::move(handler)), handler_name_(std::move(handler_name)) {}
  Event(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  // Any other callable (a lambda, a function, a function object). Copies or moves it; throws only
  // what that copy throws (std::bad_alloc).
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Event> &&
           !std::is_same_v<std::remove_cvref_t<F>, Handler> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>)
      Event(F&& handler)  // NOLINT(google-explicit-constructor)
  {
    static_assert(std::is_invocable_v<std::decay_t<F>&, Args...>,
                  "this handler does not take the event's parameters: the Event<...> type in "
                  "this message lists the parameters expected, in order");
    // Only a matching callable reaches std::function, so a mismatch stops at the line above.
    if constexpr (std::is_invocable_v<std::decay_t<F>&, Args...>)
      handler_ = Handler(std::forward<F>(handler));
  }

  // A method of an object: Event<...>::Bind(obj, &T::Method, "Method").
  template <typename T>
  static Event Bind(T* object, void (T::*method)(Args...), std::string handler_name = {}) {
    return Event([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); },
                 std::move(handler_name));
  }

  bool Assigned() const noexcept { return static_cast<bool>(handler_); }
  explicit operator bool() const noexcept { return Assigned(); }

  // Calls the handler; exceptions of the handler propagate. Precondition: Assigned().
  void operator()(Args... args) const { handler_(std::forward<Args>(args)...); }

  // Calls the handler when assigned; returns whether it did.
  bool Fire(Args... args) const {
    if (!handler_) return false;
    handler_(std::forward<Args>(args)...);
    return true;
  }

  const std::string& HandlerName() const noexcept { return handler_name_; }
  void Clear() noexcept {
    handler_ = nullptr;
    handler_name_.clear();
  }

 private:
  Handler handler_;
  std::string handler_name_;
};

// The event with Sender alone.
using TNotifyEvent = Event<TObject*>;

}  // namespace vcl
