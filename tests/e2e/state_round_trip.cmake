# Saves the state of one velk-host run (bypass on), restores it in a second run, saves it again, and
# checks that the second save equals the first byte for byte and that the second run saw bypass on.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HOST} --plugin ${BUNDLE} --signal sine --seconds 0.2 --param bypass=1
                        --save-state ${WORK}/first.state
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "first run failed (${rc}): ${out} ${err}")
endif()
execute_process(COMMAND ${HOST} --plugin ${BUNDLE} --signal sine --seconds 0.2 --state ${WORK}/first.state
                        --save-state ${WORK}/second.state --all-parameters
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "second run failed (${rc}): ${out} ${err}")
endif()
if(NOT out MATCHES "Bypass = On")
    message(FATAL_ERROR "the restored instance does not show bypass on:\n${out}")
endif()
file(READ ${WORK}/first.state first HEX)
file(READ ${WORK}/second.state second HEX)
if(NOT first STREQUAL second)
    message(FATAL_ERROR "the state changed across a save and restore")
endif()
message("state round trip: ok")
