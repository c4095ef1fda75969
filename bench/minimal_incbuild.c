/* The floor for one "-incbuild" run: the fewest system calls that still make
 * a locked, durable replacement. Scans the whole header for the first
 * VERSION_BUILD, in 64 KiB blocks, and raises the number after it; closes
 * the old header only after the rename, so that freeing a large one is paid
 * for here too. With KEEP, the header's first KEEP bytes (its frame) are
 * copied into the new file before the new lines, as a header's own opening
 * comment is. No messages, no checks beyond errors.
 * Usage: minimal_incbuild DIR HEADER-NAME [KEEP] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) return 2;
  const unsigned long long kept = argc == 4 ? strtoull(argv[3], NULL, 10) : 0;
  int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (dir < 0 || flock(dir, LOCK_EX) != 0) return 1;
  static char block[65536 + 32];
  unsigned build = 0;
  int found = 0;
  int fd = openat(dir, argv[2], O_RDONLY);
  size_t keep = 0;
  while (fd >= 0 && !found) {
    ssize_t got = read(fd, block + keep, 65536);
    if (got < 0) return 1;
    if (got == 0) break;
    size_t size = keep + (size_t)got;
    const char *name = memmem(block, size, "VERSION_BUILD", 13);
    if (name != NULL) {
      if ((size_t)(name - block) + 32 > size) {  /* the number may straddle: read on */
        ssize_t more = read(fd, block + size, 32);
        if (more > 0) size += (size_t)more;
      }
      block[size] = '\0';
      build = (unsigned)strtoul(name + 13, NULL, 10);
      found = 1;
      break;
    }
    keep = size < 12 ? size : 12;
    memmove(block, block + size - keep, keep);
  }
  char out[256];
  int length = snprintf(out, sizeof out,
                        "#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n"
                        "#define VERSION_MINOR\t4\n#define VERSION_BUILD\t%u\n\n"
                        "#endif /* _VERSION_ */\n",
                        (build + 1) & 0xFFFF);
  int tmp = openat(dir, ".minimal.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (tmp < 0) return 1;
  for (unsigned long long at = 0; at < kept;) {
    size_t want = kept - at < 65536 ? (size_t)(kept - at) : 65536;
    ssize_t got = pread(fd, block, want, (off_t)at);
    if (got <= 0 || write(tmp, block, (size_t)got) != got) return 1;
    at += (unsigned long long)got;
  }
  if (write(tmp, out, (size_t)length) != length || fsync(tmp) != 0 || close(tmp) != 0) return 1;
  if (renameat(dir, ".minimal.tmp", dir, argv[2]) != 0 || fsync(dir) != 0) return 1;
  if (fd >= 0) close(fd);
  return 0;
}
