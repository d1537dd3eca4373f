# Puts an empty catalog at OUT unless a file is already there; an existing catalog is never
# replaced, so a filled one beside the program survives every build.
if(NOT EXISTS "${OUT}")
  execute_process(COMMAND "${MKCATALOG}" "${OUT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkcatalog could not create ${OUT}")
  endif()
endif()
