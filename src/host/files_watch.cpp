// The change watch: inotify on the file and its directory, with O_ASYNC so
// that every event raises SIGIO, whose handler sets a flag. Events are never
// read: once the flag is set the watch stays changed until it is dropped.
#include "host/files_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace keplout::host {

namespace {

// One watch at a time is enough for the program; the flag belongs to it.
std::atomic<bool> g_changed{false};
std::atomic<bool> g_watch_alive{false};

void on_change_signal(int) {
  g_changed.store(true, std::memory_order_relaxed);
}

bool install_signal_handler() {
  struct sigaction action {};
  action.sa_handler = on_change_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGIO, &action, nullptr) == 0;
}

constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kDirectoryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

std::unique_ptr<ChangeWatch> ChangeWatch::start(Handle handle) {
  if (g_watch_alive.load()) return nullptr;
  if (!install_signal_handler()) return nullptr;
  const int notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_fd < 0) return nullptr;
  const std::string file = "/proc/self/fd/" + std::to_string(handle);
  const bool watching = inotify_add_watch(notify_fd, file.c_str(), kFileEvents) >= 0 &&
                        inotify_add_watch(notify_fd, ".", kDirectoryEvents) >= 0 &&
                        fcntl(notify_fd, F_SETOWN, getpid()) == 0 &&
                        fcntl(notify_fd, F_SETFL, O_ASYNC | O_NONBLOCK) == 0;
  if (!watching) {
    close(notify_fd);
    return nullptr;
  }
  g_changed.store(false);
  g_watch_alive.store(true);
  return std::unique_ptr<ChangeWatch>(new ChangeWatch(notify_fd));
}

ChangeWatch::ChangeWatch(int notify_fd) : notify_fd_(notify_fd) {}

ChangeWatch::~ChangeWatch() {
  close(notify_fd_);
  g_watch_alive.store(false);
}

bool ChangeWatch::changed() const {
  return g_changed.load(std::memory_order_relaxed);
}

}  // namespace keplout::host
