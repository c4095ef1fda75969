/* Prints the version string that another source file defines, then returns 0. */
const char *version(void);
#include <stdio.h>
int main(void){puts(version());return 0;}
