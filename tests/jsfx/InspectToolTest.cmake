# Runs `jsfx inspect` on the fixtures: one script whose import is found below a --root folder, one
# whose import is missing.
execute_process(COMMAND ${TOOL} inspect ${FIXTURES}/effects/Fixture.jsfx --root ${FIXTURES}/library
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "inspect failed (${result}): ${output}")
endif()
foreach(expected "\"desc\": \"Fixture\"" "\"label\": \"Amount\"" "\"unit\": \"deep/helper.jsfx-inc\""
                 "\"unit\": \"Fixture.jsfx\"")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "inspect output lacks ${expected}:\n${output}")
    endif()
endforeach()

execute_process(COMMAND ${TOOL} inspect ${FIXTURES}/effects/Broken.jsfx
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "inspect of a broken script succeeded:\n${output}")
endif()
string(FIND "${output}" "\"message\": \"no se encuentra el import: missing.jsfx-inc\"" at)
if(at EQUAL -1)
    message(FATAL_ERROR "inspect error output unexpected:\n${output}")
endif()

execute_process(COMMAND ${TOOL} frobnicate RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "an unknown subcommand succeeded")
endif()
