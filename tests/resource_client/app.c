/*
 * Prints the three numbers of version.h, such as 1.4.28.
 */
#include <stdio.h>

#include <version.h>

int main(void) {
  printf("%d.%d.%d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_BUILD);
  return 0;
}
