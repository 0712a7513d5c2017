// The descriptors the program holds for its own use: its standard streams
// (the keyboard and the screen) and those its parts note (the terminal's
// wake pipe). A name that leads back to one of them (/proc/self/fd/N,
// /dev/fd/N) is no file of the user's: bytes written there go nowhere and
// a read waits for the program itself. Such a file is told by its identity,
// whatever name reached it. Character devices (the terminal, the null
// device) are shared by design and never count; descriptors the program
// merely inherited are another program's business and are not looked at.
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "host/posix.h"

namespace keplout::host {

namespace {

std::vector<int>& noted_descriptors() {
  static std::vector<int> noted{0, 1, 2};
  return noted;
}

}  // namespace

void note_own_descriptor(int descriptor) {
  noted_descriptors().push_back(descriptor);
}

namespace posix {

bool held_by_program(Handle handle, const std::set<Handle>& handed_out, FilesNotHeld& known) {
  struct stat opened {};
  if (fstat(handle, &opened) != 0 || S_ISCHR(opened.st_mode)) return false;
  const std::vector<int>& noted = noted_descriptors();
  if (known.noted != noted.size()) {
    known.files.clear();
    known.noted = noted.size();
  }
  const std::pair identity(opened.st_dev, opened.st_ino);
  if (known.files.contains(identity)) return false;
  for (const int own : noted) {
    struct stat st {};
    if (own == handle || handed_out.contains(own) || fstat(own, &st) != 0) continue;
    if (st.st_dev == opened.st_dev && st.st_ino == opened.st_ino) return true;
  }
  known.files.insert(identity);
  return false;
}

}  // namespace posix

}  // namespace keplout::host
