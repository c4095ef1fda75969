/* Runs commands in turn, one round at a time, the order reversed every other
 * round, and prints each command's median wall time and its ratio to the
 * first command's. Alternating keeps a slow drift of the machine (the disk's
 * flush latency, above all) from falling on one command only, as it does
 * when each command's runs come as one batch.
 * Usage: alternate [-p PREPARE] ROUNDS 'PROGRAM ARG...' 'PROGRAM ARG...' ...
 * Each command is split at spaces and started directly, with stdout on
 * /dev/null; a command that fails stops the measurement. PREPARE, a program
 * run without arguments before each command and not timed, can lay out a
 * fresh input that the next command uses up. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

enum { kMaxCommands = 8, kMaxWords = 32 };

static int compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* Runs `words` to its end; 0 when it succeeded. */
static int run(char **words, const posix_spawn_file_actions_t *actions) {
  pid_t pid;
  int status;
  return posix_spawn(&pid, words[0], actions, NULL, words, environ) != 0 ||
         waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

int main(int argc, char **argv) {
  char *prepare[] = {NULL, NULL};
  if (argc > 2 && strcmp(argv[1], "-p") == 0) {
    prepare[0] = argv[2];
    argv += 2;
    argc -= 2;
  }
  const int rounds = argc > 1 ? atoi(argv[1]) : 0;
  const int count = argc - 2;
  if (rounds < 1 || count < 1 || count > kMaxCommands) {
    fprintf(stderr, "usage: alternate [-p PREPARE] ROUNDS 'COMMAND' ... (at most %d)\n",
            kMaxCommands);
    return 2;
  }
  char *words[kMaxCommands][kMaxWords + 1];
  for (int c = 0; c < count; c++) {
    int n = 0;
    for (char *w = strtok(argv[c + 2], " "); w != NULL && n < kMaxWords; w = strtok(NULL, " "))
      words[c][n++] = w;
    words[c][n] = NULL;
    if (n == 0) return 2;
  }
  double *times = malloc(sizeof *times * (size_t)rounds * (size_t)count);
  posix_spawn_file_actions_t actions;
  if (times == NULL || posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0)
    return 1;
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < count; i++) {
      const int c = (r % 2 == 0) ? i : count - 1 - i;
      struct timespec start, end;
      if (prepare[0] != NULL && run(prepare, &actions) != 0) {
        fprintf(stderr, "alternate: %s failed in round %d\n", prepare[0], r + 1);
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &start);
      if (run(words[c], &actions) != 0) {
        fprintf(stderr, "alternate: %s failed in round %d\n", words[c][0], r + 1);
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &end);
      times[(size_t)c * (size_t)rounds + (size_t)r] =
          (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
    }
  }
  double floor = 0;
  for (int c = 0; c < count; c++) {
    double *t = times + (size_t)c * (size_t)rounds;
    qsort(t, (size_t)rounds, sizeof *t, compare);
    const double median = t[rounds / 2];
    if (c == 0) floor = median;
    const char *name = strrchr(words[c][0], '/');
    printf("%-18s %7.3f ms %7.2fx\n", name != NULL ? name + 1 : words[c][0], median, median / floor);
  }
  return 0;
}
