/*
 * A complete C program that does nothing and exits with 0.
 */
#include <stdio.h>
int main(void) { return 0; }
