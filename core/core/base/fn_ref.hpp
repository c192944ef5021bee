#pragma once
// FnRef: a non-owning reference to a callable, for parameters that call back during the call.
//
// Two pointers, copied by value, no allocation. The callable must outlive every call through the
// reference, so a FnRef is a parameter type only: never store one past the call that received
// it. Binding a temporary lambda at the call site is the intended use.

#include <memory>
#include <type_traits>
#include <utility>

namespace qelvish::core {

template <typename Sig>
class FnRef;

template <typename R, typename... Args>
class FnRef<R(Args...)> {
 public:
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FnRef> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  FnRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): binds like a function parameter
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* obj, Args... args) -> R {
          auto& fn = *static_cast<std::remove_reference_t<F>*>(obj);
          if constexpr (std::is_void_v<R>)
            fn(std::forward<Args>(args)...);
          else
            return fn(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

}  // namespace qelvish::core
