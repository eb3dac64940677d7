// The desktop's clipboard, served by GTK or, on a compositor that offers it, by data control.

#include "shell/gtk/desktop_clipboard.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/gtk/ui_thread.h"
#include "shell/wayland/data_control_clipboard.h"

namespace quillory::shell::gtk {

namespace {

// How long the desktop has to answer whether it holds the program's text.
constexpr std::chrono::seconds kHoldsAnswer{1};
constexpr std::chrono::milliseconds kAskAgain{100};

class DesktopClipboard final : public Clipboard {
 public:
  // The data control connection serves only the clipboard.
  DesktopClipboard(GdkAtom selection, bool data_control)
      : selection_(selection), may_use_data_control_(data_control) {}

  Result<> set_text(std::string text) override {
    if (wayland::DataControlClipboard* control = data_control()) {
      return control->set_text(std::move(text));
    }
    return call_on_ui([&] { return own(std::move(text)); });
  }

  void read_text(TextRead done) override {
    if (wayland::DataControlClipboard* control = data_control()) {
      return done(control->text());
    }
    post_to_ui([this, done = std::move(done)]() mutable {
      gtk_clipboard_request_text(
          gtk_clipboard_get(selection_),
          [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<TextRead> owned(static_cast<TextRead*>(data));
            (*owned)(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
          },
          new TextRead(std::move(done)));
    });
  }

  std::uint64_t reads() override {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  bool wait_for_read(std::uint64_t seen, std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, limit, [&] { return reads_ > seen; });
  }

  Result<bool> replace_own(std::string text) override {
    if (wayland::DataControlClipboard* control = data_control()) {
      return control->replace_own(std::move(text));
    }
    return call_on_ui([&]() -> Result<bool> {
      if (owning_ == 0) {
        return false;
      }
      auto owned = own(std::move(text));
      if (!owned) {
        return fail(owned.error());
      }
      return true;
    });
  }

  bool needs_focus() override {
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return wayland_display != nullptr && *wayland_display != '\0' && data_control() == nullptr;
  }

  // The compositor announces the program's selection a moment after taking it: until then the
  // selection it last announced is asked again.
  bool holds(const std::string& text) override {
    const auto deadline = std::chrono::steady_clock::now() + kHoldsAnswer;
    for (;;) {
      const auto held = current_text(deadline);
      if (held && *held == text) {
        return true;
      }
      if (!held || !needs_focus() || std::chrono::steady_clock::now() + kAskAgain >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(kAskAgain);
    }
  }

 private:
  // The clipboard's text as the desktop has it, or nullopt when no answer came by the deadline.
  std::optional<std::optional<std::string>> current_text(
      std::chrono::steady_clock::time_point deadline) {
    struct Answer {
      std::mutex mutex;
      std::condition_variable arrived;
      std::optional<std::optional<std::string>> text;
    };
    auto answer = std::make_shared<Answer>();
    auto done = [answer](std::optional<std::string> text) {
      {
        std::lock_guard lock(answer->mutex);
        answer->text = std::move(text);
      }
      answer->arrived.notify_all();
    };
    if (needs_focus()) {
      post_to_ui([this, done] { ask_compositor(done); });
    } else {
      read_text([done](Result<std::optional<std::string>> read) {
        done(read ? read.value() : std::nullopt);
      });
    }
    std::unique_lock lock(answer->mutex);
    answer->arrived.wait_until(lock, deadline, [&] { return answer->text.has_value(); });
    return answer->text;
  }

  // A text GTK serves, and which of the program's texts it is.
  struct Owned {
    DesktopClipboard* clipboard;
    std::uint64_t generation;
    std::string text;
  };

  // UI thread.
  Result<> own(std::string text) {
    auto owned = std::make_unique<Owned>(Owned{this, ++generation_, std::move(text)});
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    const gboolean taken =
        gtk_clipboard_set_with_data(gtk_clipboard_get(selection_), targets,
                                    static_cast<guint>(count), &serve, &let_go, owned.get());
    gtk_target_table_free(targets, count);
    if (!taken) {
      return fail("the window system did not hand the clipboard over");
    }
    owning_ = owned.release()->generation;
    return {};
  }

  // UI thread. The clipboard's text as the compositor hands it over, read from the selection it
  // last announced to the program. GTK answers a read itself while the program owns the
  // clipboard, with the text the program set whether or not the compositor took it.
  void ask_compositor(std::function<void(std::optional<std::string>)> done) {
    if (requestor_ == nullptr) {
      requestor_ = gtk_invisible_new();
      gtk_widget_realize(requestor_);
      g_signal_connect(requestor_, "selection-notify-event", G_CALLBACK(&on_compositor_text), this);
    }
    asked_.push_back(std::move(done));
    gdk_selection_convert(gtk_widget_get_window(requestor_), selection_,
                          gdk_atom_intern_static_string("text/plain;charset=utf-8"),
                          GDK_CURRENT_TIME);
  }

  static gboolean on_compositor_text(GtkWidget* widget, GdkEventSelection* event,
                                     gpointer user_data) {
    auto* self = static_cast<DesktopClipboard*>(user_data);
    if (event->selection != self->selection_ || self->asked_.empty()) {
      return FALSE;
    }
    std::optional<std::string> text;
    if (event->property != GDK_NONE) {
      guchar* bytes = nullptr;
      GdkAtom type = GDK_NONE;
      gint format = 0;
      const gint length =
          gdk_selection_property_get(gtk_widget_get_window(widget), &bytes, &type, &format);
      if (bytes != nullptr && length >= 0) {
        text.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
      }
      g_free(bytes);
    }
    // GDK answers asks that overlap once: each gets the answer.
    std::deque<std::function<void(std::optional<std::string>)>> asked;
    asked.swap(self->asked_);
    for (auto& done : asked) {
      done(text);
    }
    return TRUE;
  }

  // A program asks for the text: it gets it when this returns, on the UI thread.
  static void serve(GtkClipboard*, GtkSelectionData* data, guint, gpointer user_data) {
    auto* owned = static_cast<Owned*>(user_data);
    gtk_selection_data_set_text(data, owned->text.data(), static_cast<gint>(owned->text.size()));
    owned->clipboard->count_read();
  }

  // Another text took its place, the program's own or another program's.
  static void let_go(GtkClipboard*, gpointer user_data) {
    std::unique_ptr<Owned> owned(static_cast<Owned*>(user_data));
    if (owned->clipboard->owning_ == owned->generation) {
      owned->clipboard->owning_ = 0;
    }
  }

  void count_read() {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
  }

  // A Wayland compositor takes the toolkit's selection only while the program has the focus; one
  // that offers data control takes it at any time, as a tray choice needs. Connected at the first
  // use; elsewhere nullptr, and the toolkit's clipboard serves.
  wayland::DataControlClipboard* data_control() {
    std::call_once(connecting_, [this] {
      const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
      if (!may_use_data_control_ || wayland_display == nullptr || *wayland_display == '\0') {
        return;
      }
      if (auto connected = wayland::connect_data_control([this] { count_read(); })) {
        data_control_ = std::move(connected).value();
      }
    });
    return data_control_.get();
  }

  const GdkAtom selection_;
  const bool may_use_data_control_;
  std::mutex mutex_;
  std::condition_variable read_;
  std::uint64_t reads_ = 0;
  // The UI thread's: the latest text GTK was given, and the one it serves now (0: none).
  std::uint64_t generation_ = 0;
  std::uint64_t owning_ = 0;
  // The window the compositor's answers come to, and those asked for and not given yet.
  GtkWidget* requestor_ = nullptr;
  std::deque<std::function<void(std::optional<std::string>)>> asked_;
  std::once_flag connecting_;
  std::unique_ptr<wayland::DataControlClipboard> data_control_;
};

}  // namespace

Clipboard& desktop_clipboard() {
  // Lives as long as the process: the workers that paste may outlast every other object.
  static auto* clipboard = new DesktopClipboard(GDK_SELECTION_CLIPBOARD, true);
  return *clipboard;
}

Clipboard& primary_selection() {
  static auto* primary = new DesktopClipboard(GDK_SELECTION_PRIMARY, false);
  return *primary;
}

}  // namespace quillory::shell::gtk
