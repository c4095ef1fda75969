/* The floor for one "-incbuild" run: the fewest system calls that still make
 * a locked, durable replacement. Raises the number after the first
 * VERSION_BUILD in a small header; no messages, no checks beyond errors.
 * Usage: minimal_incbuild DIR HEADER-NAME */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (dir < 0 || flock(dir, LOCK_EX) != 0) return 1;
  char text[4096];
  int fd = openat(dir, argv[2], O_RDONLY);
  ssize_t size = fd < 0 ? 0 : read(fd, text, sizeof text - 1);
  if (size < 0) return 1;
  text[size] = '\0';
  const char *name = strstr(text, "VERSION_BUILD");
  unsigned build = name ? (unsigned)strtoul(name + 13, NULL, 10) : 0;
  char out[256];
  int length = snprintf(out, sizeof out,
                        "#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n"
                        "#define VERSION_MINOR\t4\n#define VERSION_BUILD\t%u\n\n"
                        "#endif /* _VERSION_ */\n",
                        (build + 1) & 0xFFFF);
  int tmp = openat(dir, ".minimal.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (tmp < 0 || write(tmp, out, (size_t)length) != length || fsync(tmp) != 0 || close(tmp) != 0)
    return 1;
  if (renameat(dir, ".minimal.tmp", dir, argv[2]) != 0 || fsync(dir) != 0) return 1;
  return 0;
}
