# cmake -DGROFF=<groff> -DPAGE=<numra.1> -DTEXT=<numra.txt> -P render_manual.cmake
# Renders the man page as plain text for the packages of systems without
# man, through a temporary file, so that a failed run leaves no part of one.
# The text holds the page's own date only, so the package stays the same
# from one build to the next.
execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbou -rLL=78n "${PAGE}"
  OUTPUT_FILE "${TEXT}.tmp" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${TEXT}.tmp")
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
file(RENAME "${TEXT}.tmp" "${TEXT}")
