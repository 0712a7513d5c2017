/* A fresh 25 x 80 pseudo-terminal and a program started on it, for the
 * benchmark helpers, which define _GNU_SOURCE before any header. */
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* The controller side, or -1; the terminal side goes to *terminal_side. */
static int open_terminal(int* terminal_side) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return -1;
  const char* name = ptsname(controller);
  if (!name) return -1;
  *terminal_side = open(name, O_RDWR | O_NOCTTY);
  if (*terminal_side < 0) return -1;
  const struct winsize size = {.ws_row = 25, .ws_col = 80};
  ioctl(*terminal_side, TIOCSWINSZ, &size);
  return controller;
}

/* Starts `program` in a new session whose controlling terminal is the
 * terminal side: its standard input is `input` (the terminal when NULL), its
 * standard output and error the terminal. */
static pid_t start_on_terminal(char** program, const char* input, int controller,
                               int terminal_side) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(controller);
  setsid();
  ioctl(terminal_side, TIOCSCTTY, 0);
  const int input_fd = input ? open(input, O_RDONLY) : terminal_side;
  if (input_fd < 0 || dup2(input_fd, 0) < 0 || dup2(terminal_side, 1) < 0) _exit(127);
  const int report = dup(2);
  dup2(terminal_side, 2);
  setenv("TERM", "xterm", 1);
  execvp(program[0], program);
  dprintf(report, "%s: cannot run it\n", program[0]);
  _exit(127);
}
