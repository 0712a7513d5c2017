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
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static int open_terminal(int* terminal_side) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  if (!name) return -1;
  *terminal_side = open(name, O_RDWR | O_NOCTTY);
  if (*terminal_side < 0) return -1;
  const struct winsize size = {.ws_row = 25, .ws_col = 80};
  ioctl(*terminal_side, TIOCSWINSZ, &size);
  return master;
}

static pid_t start(char** program, const char* answers, int master, int terminal_side) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(master);
  setsid();
  ioctl(terminal_side, TIOCSCTTY, 0);
  const int input = open(answers, O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || dup2(terminal_side, 1) < 0) _exit(127);
  const int report = dup(2);
  dup2(terminal_side, 2);
  setenv("TERM", "xterm", 0);
  execvp(program[0], program);
  dprintf(report, "pty_drain: %s: cannot run it\n", program[0]);
  _exit(127);
}

/* Reads until the terminal side is closed (EIO on Linux). */
static void drain(int master) {
  static char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(master, chunk, sizeof chunk);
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
  const int master = open_terminal(&terminal_side);
  if (master < 0) {
    perror("pty_drain: no pseudo-terminal");
    return 2;
  }
  const pid_t pid = start(argv + 2, argv[1], master, terminal_side);
  if (pid < 0) {
    perror("pty_drain: fork");
    return 2;
  }
  close(terminal_side);
  drain(master);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
