// The replacement of a file by a complete new one; see replacement_file.h.
#include "host/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/terminating_signals.h"

namespace keplout::host {

namespace {

// The new file in the making, for the signal handler (which may only use
// what is safe in a handler: a fixed buffer and unlink).
char pending_path[4096];
volatile std::sig_atomic_t pending = 0;

void note_pending(const std::string& path) {
  if (path.size() >= sizeof pending_path) return;
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
}

void clear_pending() { pending = 0; }

extern "C" void end_on_signal(int signal_number) {
  if (pending != 0) unlink(pending_path);
  _exit(128 + signal_number);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacementFile::~ReplacementFile() { abandon(); }

int ReplacementFile::create(const std::string& target) {
  target_ = target;
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) return EISDIR;
  if (exists && !S_ISREG(status.st_mode)) {
    descriptor_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    return descriptor_ < 0 ? errno : 0;
  }
  std::string pattern = directory_of(target) + "/.keplout-XXXXXX";
  descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor_ < 0) return errno;
  new_path_ = pattern;
  note_pending(new_path_);
  const mode_t mode = exists ? (status.st_mode & 07777) : creation_mode();
  if (fchmod(descriptor_, mode) != 0) return errno;
  return 0;
}

int ReplacementFile::write(std::string_view bytes) { return write_whole(descriptor_, bytes); }

int ReplacementFile::commit() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (close(descriptor) != 0) return errno;
  if (new_path_.empty()) return 0;
  if (rename(new_path_.c_str(), target_.c_str()) != 0) return errno;
  clear_pending();
  new_path_.clear();
  return 0;
}

void ReplacementFile::abandon() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (!new_path_.empty()) unlink(new_path_.c_str());
  new_path_.clear();
  clear_pending();
}

int write_whole(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(descriptor, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

int write_standard_output(std::string_view bytes) { return write_whole(STDOUT_FILENO, bytes); }

void end_on_terminating_signals() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : terminating_signals()) {
    struct sigaction found {};
    // A signal ignored at the start (SIGHUP under nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace keplout::host
