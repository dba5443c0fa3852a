# Fails the build of PROGRAM when it still names one of the DEFERRED
# libraries as needed at exec: a call of it made without a stub in LIST, or
# a library linked to the program that needs it.
execute_process(COMMAND readelf --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
foreach(library ${DEFERRED})
  string(FIND "${dynamic}" "Shared library: [${library}.so" found)
  if(found GREATER_EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} maps ${library} at exec: a call of it has no line in ${LIST}, "
                        "or a library it links needs it (nm --dynamic --undefined-only, ld -Map tell which)")
  endif()
endforeach()
