# Runs `jsfx render` end to end in a scratch folder: a test signal through a gain script, its output
# read back as the next input, a script that does not compile, and malformed requests.
set(work ${WORK}/render-tool)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/gain.jsfx "desc:Half gain\nslider1:0.5<0,1>Gain\n@sample\nspl0 *= slider1; spl1 *= slider1;\n")
file(WRITE ${work}/broken.jsfx "desc:Broken\n@init\nx = 1;\ny = 1 +* 2;\n")
file(WRITE ${work}/not_a_wav.wav "RIFF but nothing else")

include(${CMAKE_CURRENT_LIST_DIR}/../support/ExpectOutput.cmake)

execute_process(COMMAND ${TOOL} render ${work}/gain.jsfx --signal sine --out ${work}/sine.wav --seconds 0.5
                        --rate 44100 --block 100 --slider 1=0.25
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "render failed (${result}): ${output}${errors}")
endif()
expect_output("${output}" "Loaded: Half gain")
expect_output("${output}" "invalid samples: 0")
expect_output("${output}" "real-time factor")
file(SIZE ${work}/sine.wav size)
math(EXPR expected "44 + 22050 * 2 * 4")
if(NOT size EQUAL expected)
    message(FATAL_ERROR "sine.wav has ${size} bytes, expected ${expected}")
endif()

execute_process(COMMAND ${TOOL} render ${work}/gain.jsfx --in ${work}/sine.wav --out ${work}/again.wav
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "render of its own output failed (${result}): ${output}${errors}")
endif()
expect_output("${output}" "rendered 0.5 s of audio")

execute_process(COMMAND ${TOOL} render ${work}/broken.jsfx --signal noise --out ${work}/broken.wav
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 1)
    message(FATAL_ERROR "a broken script gave ${result}: ${output}")
endif()
expect_output("${output}" "Error in broken.jsfx, line 4: syntax error")

execute_process(COMMAND ${TOOL} render ${work}/gain.jsfx --in ${work}/not_a_wav.wav --out ${work}/x.wav
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 1)
    message(FATAL_ERROR "an unreadable input gave ${result}")
endif()
expect_output("${errors}" "is no readable WAV")

foreach(arguments "--signal;noise" "--signal;square;--out;x.wav" "--signal;noise;--out;x.wav;--block;0"
                  "--signal;noise;--out;x.wav;--slider;300=1" "--signal;noise;--in;a.wav;--out;x.wav"
                  "--signal;noise;--out;x.wav;--rate")
    execute_process(COMMAND ${TOOL} render ${work}/gain.jsfx ${arguments}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 2)
        message(FATAL_ERROR "render ${arguments} gave ${result}, expected a usage error")
    endif()
endforeach()
