/* Runs a program and writes its peak resident memory, in KiB, to a file:
 *   launch RSS-FILE PROGRAM [ARG]...
 * A forked child starts with its parent's peak figure, so a large test suite
 * that forks the program itself would measure its own memory too. Between
 * the two stands this small process. Ends as the program ended. */
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fputs("usage: launch RSS-FILE PROGRAM [ARG]...\n", stderr);
    return 127;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
  FILE* out = fopen(argv[1], "w");
  if (out != NULL) {
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WEXITSTATUS(status);
}
