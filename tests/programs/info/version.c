/*
 * Joins the version header's three numbers into one string at compile time.
 */
#include "version.h"

#define STRING(x) #x
/* Expands x first; STRING alone would yield "VERSION_MAJOR". */
#define NUMBER(x) STRING(x)

const char *version_string(void);

const char *version_string(void) {
  return NUMBER(VERSION_MAJOR) "." NUMBER(VERSION_MINOR) "." NUMBER(VERSION_BUILD);
}
