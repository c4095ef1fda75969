/*
 * An include guard around three macros that give the version 1.4.28.
 */
#ifndef _VERSION_
#define _VERSION_

#define VERSION_MAJOR	1
#define VERSION_MINOR	4
#define VERSION_BUILD	28

#endif /* _VERSION_ */
