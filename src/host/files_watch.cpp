// The change watch: inotify on the file and its directory, with O_ASYNC so
// that every event raises SIGIO, whose handler sets a flag. Events are never
// read: once the flag is set the watch stays changed until it is dropped.
//
// Dropping the last descriptor of an inotify instance makes the kernel wait
// for a grace period of its marks: a tenth of a millisecond mostly, but 5 to
// 25 ms in a good part of the runs, at the end of every conversion. A keeper
// process takes that wait instead. It is forked at the first watch, closes
// every descriptor but its end of a socket before this process goes on, is
// handed each dropped instance over the socket and closes it in its own time,
// and ends when this process does. Without a keeper (it could not be made, or
// it went away) a watch is closed here as before.
#include "host/files_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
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

// --- the keeper

int g_keeper_socket = -1;  ///< this process's end; -1 while there is no keeper
pid_t g_keeper = 0;
bool g_keeper_tried = false;

/// One byte that may carry one descriptor: what the program and its keeper
/// pass over their socket.
struct DescriptorMessage {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
  msghdr header{};

  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

/// Closes every descriptor but `kept`; false when the host cannot.
bool close_all_but(int kept) {
  return (kept == 0 || close_range(0, static_cast<unsigned>(kept) - 1, 0) == 0) &&
         close_range(static_cast<unsigned>(kept) + 1, UINT_MAX, 0) == 0;
}

[[noreturn]] void run_keeper(int socket) {
  if (!close_all_but(socket)) _exit(0);
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGIO, SIGPIPE})
    signal(signal_number, SIG_DFL);
  if (chdir("/") != 0) _exit(0);
  prctl(PR_SET_NAME, "keplout-keeper");  // what ps shows for it
  const char ready = 1;
  if (send(socket, &ready, 1, MSG_NOSIGNAL) != 1) _exit(0);
  for (;;) {
    DescriptorMessage message;
    const ssize_t got = recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);  // the program has ended
    for (cmsghdr* part = CMSG_FIRSTHDR(&message.header); part;
         part = CMSG_NXTHDR(&message.header, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      int handed = -1;
      std::memcpy(&handed, CMSG_DATA(part), sizeof handed);
      close(handed);  // the kernel's wait falls here
    }
  }
}

void start_keeper() {
  g_keeper_tried = true;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) run_keeper(ends[1]);
  close(ends[1]);
  char ready = 0;
  // Until the keeper says it is ready it may hold copies of this process's
  // descriptors (an element file and its lock among them).
  ssize_t got = -1;
  if (pid > 0) {
    do {
      got = read(ends[0], &ready, 1);
    } while (got < 0 && errno == EINTR);
  }
  if (got != 1) {
    close(ends[0]);
    return;
  }
  g_keeper_socket = ends[0];
  g_keeper = pid;
}

/// Gives the keeper a copy of `fd`; false when there is no keeper.
bool hand_to_keeper(int fd) {
  if (g_keeper_socket < 0) return false;
  DescriptorMessage message;
  cmsghdr* part = CMSG_FIRSTHDR(&message.header);
  part->cmsg_level = SOL_SOCKET;
  part->cmsg_type = SCM_RIGHTS;
  part->cmsg_len = CMSG_LEN(sizeof fd);
  std::memcpy(CMSG_DATA(part), &fd, sizeof fd);
  if (sendmsg(g_keeper_socket, &message.header, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
  if (errno == EAGAIN || errno == EINTR) return false;  // busy: this one is closed in place
  close(g_keeper_socket);                               // the keeper is gone
  g_keeper_socket = -1;
  g_keeper = 0;
  return false;
}

}  // namespace

int ChangeWatch::keeper_process() {
  return g_keeper;
}

std::unique_ptr<ChangeWatch> ChangeWatch::start(Handle handle) {
  if (g_watch_alive.load()) return nullptr;
  if (!install_signal_handler()) return nullptr;
  if (!g_keeper_tried) start_keeper();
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

std::unique_ptr<ChangeWatch> FileSystem::watch(Handle handle) {
  return ChangeWatch::start(handle);
}

ChangeWatch::~ChangeWatch() {
  if (notify_fd_ < 0) return;  // a file system's own kind of watch
  hand_to_keeper(notify_fd_);  // then this copy is not the last
  close(notify_fd_);
  g_watch_alive.store(false);
}

bool ChangeWatch::changed() const {
  return g_changed.load(std::memory_order_relaxed);
}

}  // namespace keplout::host
