// The change watch: one inotify instance for the whole process, made at the
// first watch, with O_ASYNC so that every event raises SIGIO, whose handler
// sets a flag. A watch is two marks on that instance (the file and the
// current directory), added when it starts and removed when it ends. Events
// are read only when a new watch starts, to empty the queue of the old one's:
// once the flag is set the watch stays changed until it is dropped.
//
// The instance is never closed: closing one makes the kernel wait for its
// marks' grace period, removing a mark does not (docs/architecture.md).
#include "host/change_watch.h"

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
bool g_watch_alive = false;
int g_notify_fd = -1;  ///< the process's inotify instance; -1 until the first watch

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

/// The process's instance, made on first use; -1 when the host has none.
int notify_instance() {
  if (g_notify_fd >= 0) return g_notify_fd;
  if (!install_signal_handler()) return -1;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  g_notify_fd = fd;
  return fd;
}

/// Reads every queued event: the ended watches' changes and their marks' removal.
void drain_queue(int fd) {
  alignas(inotify_event) char events[4096];
  while (read(fd, events, sizeof events) > 0) {
  }
}

}  // namespace

std::unique_ptr<ChangeWatch> ChangeWatch::start(Handle handle) {
  if (g_watch_alive) return nullptr;
  const int fd = notify_instance();
  if (fd < 0) return nullptr;
  drain_queue(fd);
  g_changed.store(false);
  const std::string file = "/proc/self/fd/" + std::to_string(handle);
  const int file_mark = inotify_add_watch(fd, file.c_str(), kFileEvents);
  if (file_mark < 0) return nullptr;
  const int directory_mark = inotify_add_watch(fd, ".", kDirectoryEvents);
  if (directory_mark < 0) {
    inotify_rm_watch(fd, file_mark);
    return nullptr;
  }
  g_watch_alive = true;
  return std::unique_ptr<ChangeWatch>(new ChangeWatch(file_mark, directory_mark));
}

ChangeWatch::ChangeWatch(int file_mark, int directory_mark)
    : file_mark_(file_mark), directory_mark_(directory_mark) {}

std::unique_ptr<ChangeWatch> FileSystem::watch(Handle handle) {
  return ChangeWatch::start(handle);
}

ChangeWatch::~ChangeWatch() {
  if (file_mark_ < 0) return;  // a file system's own kind of watch
  // A mark the kernel already dropped (its file removed) is simply gone.
  inotify_rm_watch(g_notify_fd, file_mark_);
  if (directory_mark_ != file_mark_) inotify_rm_watch(g_notify_fd, directory_mark_);
  g_watch_alive = false;
}

bool ChangeWatch::changed() const {
  return g_changed.load(std::memory_order_relaxed);
}

}  // namespace keplout::host
