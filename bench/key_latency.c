/* How long a key typed at keplout's first prompt takes to be drawn.
 *
 *     key_latency KEYS PROGRAM [ARG...]
 *
 * Starts the program on a fresh 25 x 80 pseudo-terminal (standard input,
 * output and controlling terminal), waits for "Name of file to convert: ",
 * then types KEYS letters one at a time, each when the screen is quiet, and
 * times how long each takes to come back in the terminal's output. Every 40
 * letters Esc empties the answer, so that it never fills the row. At the end
 * it empties the answer and presses Enter, which ends the program.
 *
 * Prints "keys=N median_ms=M p95_ms=P max_ms=X"; exits 1 when a key never
 * came back within a second or the program could not be started. */
#define _GNU_SOURCE /* the pseudo-terminal calls */
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include "pty_support.h"

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Reads and drops what arrives within `wait_ms`. */
static void drain_for(int controller, double wait_ms) {
  const double until = now_ms() + wait_ms;
  for (double left = wait_ms; left > 0; left = until - now_ms()) {
    struct pollfd ready = {.fd = controller, .events = POLLIN};
    if (poll(&ready, 1, (int)left + 1) <= 0) continue;
    char chunk[4096];
    if (read(controller, chunk, sizeof chunk) <= 0) return;
  }
}

/* Reads until `text` has come in, for at most `wait_ms`; 1 when it came. */
static int wait_for_text(int controller, const char* text, double wait_ms) {
  static char seen[1 << 16];
  size_t length = 0;
  const double until = now_ms() + wait_ms;
  for (double left = wait_ms; left > 0; left = until - now_ms()) {
    struct pollfd ready = {.fd = controller, .events = POLLIN};
    if (poll(&ready, 1, (int)left + 1) <= 0) continue;
    if (length == sizeof seen) length = 0; /* a prompt split at this point is seen next time */
    const ssize_t got = read(controller, seen + length, sizeof seen - length);
    if (got <= 0) return 0;
    length += (size_t)got;
    if (memmem(seen, length, text, strlen(text))) return 1;
  }
  return 0;
}

/* Waits until `byte` comes in; returns the milliseconds taken, or -1. */
static double time_until_byte(int controller, char byte, double started) {
  for (;;) {
    const double left = started + 1000 - now_ms();
    if (left <= 0) return -1;
    struct pollfd ready = {.fd = controller, .events = POLLIN};
    if (poll(&ready, 1, (int)left + 1) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(controller, chunk, sizeof chunk);
    if (got <= 0) return -1;
    if (memchr(chunk, byte, (size_t)got)) return now_ms() - started;
  }
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 3 || atoi(argv[1]) < 1) {
    fputs("usage: key_latency KEYS PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int keys = atoi(argv[1]);
  int terminal_side = -1;
  const int controller = open_terminal(&terminal_side);
  if (controller < 0) {
    perror("key_latency: no pseudo-terminal");
    return 2;
  }
  const pid_t pid = start_on_terminal(argv + 2, NULL, controller, terminal_side);
  close(terminal_side);

  if (!wait_for_text(controller, "Name of file to convert:", 5000)) {
    fputs("key_latency: the prompt never came\n", stderr);
    kill(pid, SIGKILL);
    return 1;
  }
  drain_for(controller, 50);

  double* taken = calloc((size_t)keys, sizeof *taken);
  int failed = 0;
  for (int i = 0; i < keys && !failed; ++i) {
    if (i > 0 && i % 40 == 0) {
      if (write(controller, "\x1b", 1) != 1) failed = 1;
      drain_for(controller, 100); /* a lone Esc waits for more bytes */
    }
    drain_for(controller, 5); /* a quiet screen */
    const char key = (char)('A' + i % 26);
    const double started = now_ms();
    if (write(controller, &key, 1) != 1) failed = 1;
    taken[i] = time_until_byte(controller, key, started);
    if (taken[i] < 0) failed = 1;
  }
  if (write(controller, "\x1b", 1) == 1) drain_for(controller, 100);
  if (write(controller, "\r", 1) == 1) drain_for(controller, 300);
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  if (failed) {
    fputs("key_latency: a key never came back within a second\n", stderr);
    return 1;
  }
  qsort(taken, (size_t)keys, sizeof *taken, by_value);
  printf("keys=%d median_ms=%.2f p95_ms=%.2f max_ms=%.2f\n", keys, taken[keys / 2],
         taken[(keys * 95) / 100 < keys ? (keys * 95) / 100 : keys - 1], taken[keys - 1]);
  free(taken);
  return 0;
}
