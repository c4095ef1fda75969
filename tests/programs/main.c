/*
 * Prints the version string, which is linked in from another source file.
 */
#include <stdio.h>

const char *version_string(void);

int main(void) {
  puts(version_string());
  return 0;
}
