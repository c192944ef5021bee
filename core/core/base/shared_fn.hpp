#pragma once
// SharedFn: an owning, copyable reference to a callable, for headers that store a callback and
// should not pull in <functional>.
//
// Copies share one immutable callable (called through const), so copying is a reference count
// and never copies captured state. An empty SharedFn must not be called.

#include <memory>
#include <type_traits>
#include <utility>

namespace qelvish::core {

template <typename Sig>
class SharedFn;

template <typename R, typename... Args>
class SharedFn<R(Args...)> {
 public:
  SharedFn() = default;
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, SharedFn> &&
                                        std::is_invocable_r_v<R, const std::decay_t<F>&, Args...>>>
  SharedFn(F&& f)  // NOLINT(google-explicit-constructor): binds like std::function
      : impl_(std::make_shared<const Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  R operator()(Args... args) const { return impl_->call(std::forward<Args>(args)...); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) const = 0;
  };
  template <typename F>
  struct Impl final : Base {
    F fn;
    template <typename G>
    explicit Impl(G&& g) : fn(std::forward<G>(g)) {}
    R call(Args... args) const override {
      if constexpr (std::is_void_v<R>)
        fn(std::forward<Args>(args)...);
      else
        return fn(std::forward<Args>(args)...);
    }
  };
  std::shared_ptr<const Base> impl_;
};

}  // namespace qelvish::core
