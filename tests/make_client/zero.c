/* A source that does not include the header. */
int zero(void) { return 0; }
