#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace quillory::shell::gtk {

// The thread that runs the GTK loop; every widget call happens there.
void mark_ui_thread();
bool on_ui_thread();

// Queues the task on the UI thread's loop.
void post_to_ui(std::function<void()> task);

// Runs the function on the UI thread and waits for its result; runs it directly when already there.
template <class F>
auto call_on_ui(F function) -> std::invoke_result_t<F> {
  using T = std::invoke_result_t<F>;
  if (on_ui_thread()) {
    return function();
  }
  std::promise<T> done;
  auto result = done.get_future();
  post_to_ui([&] {
    if constexpr (std::is_void_v<T>) {
      function();
      done.set_value();
    } else {
      done.set_value(function());
    }
  });
  return result.get();
}

}  // namespace quillory::shell::gtk
