// The replacement of a file by a complete new one; see replacement_file.h.
//
// An unnamed new file needs no cleaning up: closing it, or the end of the
// process however it comes, lets it go. A named one is noted for the signal
// handlers, which may only use what is safe in a handler (a fixed buffer and
// unlink). The steps that give a new file its name run with the signals
// held, so that no handler runs between them.
#include "host/replacement_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>

#include "host/terminating_signals.h"

namespace keplout::host {

namespace {

/// As many symbolic links as the kernel follows in one name.
constexpr int kMostLinks = 40;
/// Fresh hidden names tried before a commit gives up.
constexpr int kNameAttempts = 16;

// --- the named new file, for the signal handlers

char pending_path[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

void note_pending(const std::string& path) {
  pending = 0;
  if (path.size() >= sizeof pending_path) return;
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
}

void clear_pending() {
  pending = 0;
}

void remove_pending() {
  if (pending != 0) unlink(pending_path);
}

extern "C" void end_on_signal(int signal_number) {
  remove_pending();
  _exit(128 + signal_number);
}

constexpr std::array<int, 7> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGABRT, SIGSYS, SIGTRAP};
std::array<struct sigaction, NSIG> crash_previous{};

// A crash goes on to the handler it found (the sanitizers' report) or to the
// default action once the new file is gone. A fault the processor raised
// comes back when the handler returns; anything else is raised again.
extern "C" void remove_on_crash(int signal_number, siginfo_t* info, void*) {
  remove_pending();
  sigaction(signal_number, &crash_previous[static_cast<std::size_t>(signal_number)], nullptr);
  const bool comes_back = info != nullptr && info->si_code > 0 && signal_number != SIGTRAP &&
                          signal_number != SIGSYS && signal_number != SIGABRT;
  if (!comes_back) raise(signal_number);
}

/// Holds every signal that can be held while it lives: the handlers run
/// before or after what it guards, never in the middle.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// --- the target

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

// Follows the symbolic links of the last component of `path` as the kernel
// does (a relative link from its link's folder); `path` becomes the name at
// their end. 0 or the errno of the failure.
int follow_links(std::string& path) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
    std::string destination(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), destination.data(), destination.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) == destination.size()) return ENAMETOOLONG;
    destination.resize(static_cast<std::size_t>(length));
    path = destination.front() == '/' ? destination : directory_of(path) + "/" + destination;
  }
  return ELOOP;
}

// The existing target `path`, which `found` describes, may be replaced: it
// is the file the name led to (not a handle's name of a deleted file), the
// user may write it, and it has no other names.
int check_replaceable(const std::string& path, const struct stat& found) {
  struct stat at_end {};
  if (stat(path.c_str(), &at_end) != 0) return errno;
  if (at_end.st_dev != found.st_dev || at_end.st_ino != found.st_ino) return ENOENT;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return found.st_nlink > 1 ? kHardLinkedTarget : 0;
}

// The new file takes the old one's owner and group where the user may give
// them (root may; anyone may give a group of their own).
void keep_owner(int descriptor, const struct stat& found) {
  if (found.st_uid == geteuid() && found.st_gid == getegid()) return;
  if (fchown(descriptor, found.st_uid, found.st_gid) == 0) return;
  [[maybe_unused]] const int ignored = fchown(descriptor, static_cast<uid_t>(-1), found.st_gid);
}

// A hidden name beside `target` that is most likely free.
std::string fresh_name_beside(const std::string& target) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned attempts = 0;
  std::array<unsigned char, 8> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    const unsigned fallback = static_cast<unsigned>(getpid()) * 2654435761u + ++attempts;
    for (std::size_t i = 0; i < random.size(); ++i)
      random[i] = static_cast<unsigned char>(fallback >> (i * 4));
  }
  std::string name = directory_of(target) + "/.keplout-";
  for (const unsigned char byte : random)
    name += kLetters[byte % kLetters.size()];
  return name;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  abandon();
}

int ReplacementFile::create(const std::string& target) {
  struct stat found {};
  target_existed_ = stat(target.c_str(), &found) == 0;
  if (!target_existed_ && errno != ENOENT) return errno;
  if (target_existed_ && S_ISDIR(found.st_mode)) return EISDIR;
  if (target_existed_ && !S_ISREG(found.st_mode)) {
    in_place_ = true;
    descriptor_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return descriptor_ < 0 ? errno : 0;
  }
  target_ = target;
  if (const int error = follow_links(target_)) return error;
  if (target_existed_) {
    if (const int error = check_replaceable(target_, found)) return error;
  }
  const mode_t mode = target_existed_ ? (found.st_mode & 07777) : creation_mode();
  if (const int error = open_new_file(directory_of(target_), mode)) return error;
  if (target_existed_) keep_owner(descriptor_, found);
  return fchmod(descriptor_, mode) == 0 ? 0 : errno;
}

int ReplacementFile::open_new_file(const std::string& directory, unsigned mode) {
  if (how_ == NewFile::unnamed_where_possible) {
    descriptor_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor_ >= 0) return 0;
    // EOPNOTSUPP: a file system without unnamed files; EISDIR or EINVAL: a kernel without them.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  return open_named_file(directory);
}

int ReplacementFile::open_named_file(const std::string& directory) {
  std::string pattern = directory + "/.keplout-XXXXXX";
  const SignalsHeld held;  // the file is noted for the handlers as soon as it exists
  descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor_ < 0) return errno;
  named_path_ = pattern;
  note_pending(named_path_);
  return 0;
}

int ReplacementFile::write(std::string_view bytes) {
  return write_whole(descriptor_, bytes);
}

int ReplacementFile::commit() {
  const SignalsHeld held;  // the new file is in the target's place or gone, never in between
  const bool unnamed = !in_place_ && named_path_.empty();
  int error = unnamed ? link_into_place() : 0;
  if (::close(std::exchange(descriptor_, -1)) != 0 && error == 0) error = errno;
  if (error == 0 && !named_path_.empty() && rename(named_path_.c_str(), target_.c_str()) != 0)
    error = errno;
  if (error == 0) {
    clear_pending();
    named_path_.clear();
  }
  return error;
}

// A new target takes the file's link at once. A link cannot replace a name,
// so over an existing target the file is linked under a fresh hidden name
// and renamed over it (SIGKILL between those two calls alone would leave
// the complete file under that name).
int ReplacementFile::link_into_place() {
  if (!target_existed_) {
    const int error = link_unnamed(target_);
    if (error != EEXIST) return error;  // EEXIST: the target was made meanwhile
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = fresh_name_beside(target_);
    const int error = link_unnamed(name);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    if (rename(name.c_str(), target_.c_str()) == 0) return 0;
    const int rename_error = errno;
    unlink(name.c_str());
    return rename_error;
  }
  return EEXIST;
}

int ReplacementFile::link_unnamed(const std::string& name) {
  const std::string handle = "/proc/self/fd/" + std::to_string(descriptor_);
  if (linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc: the handle itself, which needs the right to open files by handle.
  return linkat(descriptor_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

void ReplacementFile::abandon() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!named_path_.empty()) unlink(named_path_.c_str());
  named_path_.clear();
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

int write_standard_output(std::string_view bytes) {
  return write_whole(STDOUT_FILENO, bytes);
}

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
  struct sigaction crash {};
  crash.sa_sigaction = remove_on_crash;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&crash.sa_mask);
  for (const int signal_number : kCrashSignals)
    sigaction(signal_number, &crash, &crash_previous[static_cast<std::size_t>(signal_number)]);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace keplout::host
