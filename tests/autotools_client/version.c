/*
 * Joins the header's three numbers into one string literal, expanding each macro before it is
 * stringized.
 */
#include <version.h>
#define T_(n) #n
#define T(n) T_(n)
const char *version(void){return T(VERSION_MAJOR) "." T(VERSION_MINOR) "." T(VERSION_BUILD);}
