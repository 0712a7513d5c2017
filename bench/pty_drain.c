/* Runs a program with its standard output on a pseudo-terminal and drains it.
 *
 *     pty_drain ANSWERS PROGRAM [ARG...]
 *
 * The program's standard input is the file ANSWERS; its standard output and
 * error are the terminal side of a fresh 25 x 80 pseudo-terminal, which
 * becomes its controlling terminal. This process reads the other side as fast
 * as it can and throws the bytes away, until the program and everything it
 * started have closed the terminal. Exits with the program's exit status.
 *
 * Written in C so that the helper's own cost, which the benchmark takes off,
 * stays a small part of what is timed. */
#define _GNU_SOURCE /* the pseudo-terminal calls */
#include <errno.h>
#include <sys/wait.h>

#include "pty_support.h"

/* Reads until the terminal side is closed (EIO on Linux). */
static void drain(int controller) {
  static char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(controller, chunk, sizeof chunk);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: pty_drain ANSWERS PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  int terminal_side = -1;
  const int controller = open_terminal(&terminal_side);
  if (controller < 0) {
    perror("pty_drain: no pseudo-terminal");
    return 2;
  }
  const pid_t pid = start_on_terminal(argv + 2, argv[1], controller, terminal_side);
  if (pid < 0) {
    perror("pty_drain: fork");
    return 2;
  }
  close(terminal_side);
  drain(controller);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
