/* Runs a program with its standard output on a pseudo-terminal and drains it.
 *
 *     pty_drain ANSWERS PROGRAM [ARG...]
 *     pty_drain --typed STEPS PROGRAM [ARG...]
 *
 * The program's standard output and error are the terminal side of a fresh
 * 25 x 80 pseudo-terminal, which becomes its controlling terminal. This
 * process reads the other side as fast as it can and throws the bytes away,
 * until the program and everything it started have closed the terminal.
 * Exits with the program's exit status.
 *
 * With ANSWERS, the program's standard input is that file. With --typed, its
 * standard input is the terminal too, and the answers are typed on it as a
 * user types them: STEPS holds one step a line, the text the program shows
 * when it waits (a prompt), a TAB, and the keys to type as soon as that text
 * has come out, where "\r" stands for Enter and "\\" for a backslash. The
 * steps are taken in order; the prompts are looked for in the bytes as they
 * are drained, so that no step waits for more than the screen's own bytes.
 *
 * A prompt that never comes would leave the program waiting for ever: with
 * --typed, a run still going after two minutes is killed and the helper
 * exits with 124.
 *
 * Written in C so that the helper's own cost, which the benchmark takes off,
 * stays a small part of what is timed. */
#define _GNU_SOURCE /* the pseudo-terminal calls, memmem */
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "pty_support.h"

enum { kChunk = 1 << 16, kMaxSteps = 16, kMaxText = 256, kTypedTimeoutSeconds = 120 };

static pid_t g_program = 0;

/* The program's session, started on the terminal, and the helper end. */
static void give_up(int signal_number) {
  (void)signal_number;
  kill(-g_program, SIGKILL);
  static const char message[] = "pty_drain: a prompt never came; the program was killed\n";
  if (write(2, message, sizeof message - 1) < 0) _exit(124);
  _exit(124);
}

typedef struct {
  char prompt[kMaxText];
  size_t prompt_length;
  char keys[kMaxText];
  size_t keys_length;
} Step;

/* The steps of STEPS; -1 with a message when it cannot be read. */
static int read_steps(const char* name, Step* steps) {
  FILE* file = fopen(name, "r");
  if (!file) {
    perror(name);
    return -1;
  }
  int count = 0;
  char line[2 * kMaxText + 2];
  while (fgets(line, sizeof line, file)) {
    line[strcspn(line, "\n")] = '\0';
    char* tab = strchr(line, '\t');
    if (!tab || count == kMaxSteps || tab - line >= kMaxText) {
      fprintf(stderr, "pty_drain: %s: a step is PROMPT, a TAB and the keys\n", name);
      fclose(file);
      return -1;
    }
    Step* step = &steps[count++];
    step->prompt_length = (size_t)(tab - line);
    memcpy(step->prompt, line, step->prompt_length);
    step->keys_length = 0;
    for (const char* key = tab + 1; *key && step->keys_length < kMaxText; ++key) {
      if (key[0] == '\\' && key[1] == 'r') {
        step->keys[step->keys_length++] = '\r';
        ++key;
      } else if (key[0] == '\\' && key[1] == '\\') {
        step->keys[step->keys_length++] = '\\';
        ++key;
      } else {
        step->keys[step->keys_length++] = *key;
      }
    }
  }
  fclose(file);
  return count;
}

static void type_keys(int controller, const Step* step) {
  size_t sent = 0;
  while (sent < step->keys_length) {
    const ssize_t put = write(controller, step->keys + sent, step->keys_length - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    sent += (size_t)put;
  }
}

/* Reads until the terminal side is closed (EIO on Linux), typing each step's
 * keys when its prompt has come out. The last bytes of a read are kept in
 * front of the next one, so that a prompt cut between two reads is seen. */
static void drain(int controller, const Step* steps, int step_count) {
  static char window[kMaxText + kChunk];
  size_t kept = 0;
  int next = 0;
  for (;;) {
    const ssize_t got = read(controller, window + kept, kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (next == step_count) continue;
    size_t length = kept + (size_t)got;
    const char* from = window;
    const char* found;
    while (next < step_count &&
           (found = memmem(from, length - (size_t)(from - window), steps[next].prompt,
                           steps[next].prompt_length))) {
      type_keys(controller, &steps[next]);
      from = found + steps[next].prompt_length;
      ++next;
    }
    const size_t rest = length - (size_t)(from - window);
    kept = rest < kMaxText ? rest : kMaxText;
    memmove(window, window + length - kept, kept);
  }
}

int main(int argc, char** argv) {
  const int typed = argc > 1 && strcmp(argv[1], "--typed") == 0;
  char** arguments = argv + typed;
  if (argc - typed < 3) {
    fputs("usage: pty_drain ANSWERS PROGRAM [ARG...]\n"
          "       pty_drain --typed STEPS PROGRAM [ARG...]\n",
          stderr);
    return 2;
  }
  static Step steps[kMaxSteps];
  const int step_count = typed ? read_steps(arguments[1], steps) : 0;
  if (step_count < 0) return 2;
  int terminal_side = -1;
  const int controller = open_terminal(&terminal_side);
  if (controller < 0) {
    perror("pty_drain: no pseudo-terminal");
    return 2;
  }
  const pid_t pid =
      start_on_terminal(arguments + 2, typed ? NULL : arguments[1], controller, terminal_side);
  if (pid < 0) {
    perror("pty_drain: fork");
    return 2;
  }
  close(terminal_side);
  if (typed) {
    g_program = pid;
    signal(SIGALRM, give_up);
    alarm(kTypedTimeoutSeconds);
  }
  drain(controller, steps, step_count);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
