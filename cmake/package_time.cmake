# Read by CPack before each package is made (CPACK_PROJECT_CONFIG_FILE):
# the time stamps in the package are the source's time, which
# package.cmake found, so that one source packaged at different times, in
# different directories, gives the same bytes. A ZIP keeps each time as
# DOS's local date and time: they are written as UTC, whatever the
# builder's time zone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_NUMRA_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_NUMRA_SOURCE_DATE_EPOCH}")
endif()
set(ENV{TZ} UTC0)
