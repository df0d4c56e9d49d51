# expect_output(OUTPUT TEXT): fails the test script when a tool's output lacks the text.
function(expect_output output expected)
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "output lacks '${expected}':\n${output}")
    endif()
endfunction()
