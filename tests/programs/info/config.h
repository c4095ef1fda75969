/* A header beside the version header, including it with quotes. */
#include "version.h"
