/*
 * Passes the arguments to numraMain, whose result becomes the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return numra::numraMain(argc, argv); }
