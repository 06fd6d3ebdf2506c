// A record that lives until the process ends and is never destroyed.
//
// Several records are used by threads that keep running while the process
// exits (the window thread still draws frames and takes keys, the exit
// handlers flush the file table while the program thread is parked). Had
// they static storage with a destructor, the exit would destroy them under
// those threads. NeverDestroyed<T> holds the value in a union whose
// destructor does nothing, so T's destructor never runs and nothing is
// registered to run at exit for it.
//
//   KeyboardState& keyboard() {
//     static NeverDestroyed<KeyboardState> record;  // made on first use
//     return *record;
//   }
//
// A function-local static is made on first use, safely from any thread. A
// namespace-scope one declared constinit is made before any code runs (T's
// constructor must then be constexpr), so static initialisers may use it.
#pragma once

#include <type_traits>
#include <utility>

namespace facetor {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  constexpr explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Leaves value_ alone: its destructor is never called.
  constexpr ~NeverDestroyed() {}

  constexpr T& get() { return value_; }
  constexpr const T& get() const { return value_; }
  constexpr T& operator*() { return value_; }
  constexpr const T& operator*() const { return value_; }
  constexpr T* operator->() { return &value_; }
  constexpr const T* operator->() const { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace facetor
