# Runs PROGRAM with ARGUMENT and checks its exit code and that its output matches EXPECTED_TEXT.
execute_process(COMMAND ${PROGRAM} ${ARGUMENT} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc STREQUAL EXPECTED_CODE)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECTED_CODE}:\n${out}")
endif()
if(NOT out MATCHES "${EXPECTED_TEXT}")
  message(FATAL_ERROR "output does not match \"${EXPECTED_TEXT}\":\n${out}")
endif()
