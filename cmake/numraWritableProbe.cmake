# cmake -DNUMRA_PROBE=<file> -P numraWritableProbe.cmake
# Fails unless <file> can be opened for writing; appends nothing to it.
file(APPEND "${NUMRA_PROBE}" "")
