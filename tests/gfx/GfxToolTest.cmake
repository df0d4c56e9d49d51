# Runs `jsfx gfx` end to end in a scratch folder: a script that answers the mouse, keys, dropped
# files and menus, at scale 2 with retina frames, then scripts without a frame and malformed requests.
set(work ${WORK}/gfx-tool)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/ui.jsfx [=[
desc:Gfx tool test
slider1:0<0,1>Key
slider2:0<0,100>Drop
slider3:0<0,1>Played
@init
gfx_ext_retina = 1;
@sample
slider3 = 1; sliderchange(slider3);
@gfx 100 50
gfx_clear = 0x204080;
gfx_set(1, mouse_cap & 1, 0);
gfx_rect(mouse_x - 2, mouse_y - 2, 5, 5);
gfx_getchar(0) == 'q' ? slider1 = 0.75;
gfx_getdropfile(0, #file) ? (slider2 = strlen(#file); gfx_getdropfile(-1));
mouse_cap & 2 ? gfx_showmenu("first|second");
]=])
file(WRITE ${work}/nogfx.jsfx "desc:No gfx\n@sample\nspl0 = 0;\n")
file(WRITE ${work}/badgfx.jsfx "desc:Bad gfx\n@gfx\ngfx_rect(1, 2);\n")

include(${CMAKE_CURRENT_LIST_DIR}/../support/ExpectOutput.cmake)

execute_process(COMMAND ${TOOL} gfx ${work}/ui.jsfx --out ${work}/ui.png --size 200x100 --scale 2 --frames 4
                        --seconds 0.1 --mouse 20,10,1@2 --mouse 30,15,2@4 --key q@3 --key 65@1
                        --drop ${work}/abc.wav@2
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gfx failed (${result}): ${output}${errors}")
endif()
expect_output("${output}" "frame 400 x 200, 4 frames: mean ")
expect_output("${output}" "menu: first|second")
expect_output("${output}" "slider1 = 0.75")
string(LENGTH "${work}/abc.wav" dropLength)
expect_output("${output}" "slider2 = ${dropLength}")
expect_output("${output}" "slider3 = 1")
file(READ ${work}/ui.png signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "ui.png is no PNG: ${signature}")
endif()

execute_process(COMMAND ${TOOL} gfx ${work}/nogfx.jsfx --out ${work}/nogfx.png
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 1)
    message(FATAL_ERROR "a script without @gfx gave ${result}: ${output}")
endif()
expect_output("${output}" "the effect has no @gfx code")

execute_process(COMMAND ${TOOL} gfx ${work}/badgfx.jsfx --out ${work}/badgfx.png
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 1)
    message(FATAL_ERROR "a @gfx that does not compile gave ${result}: ${output}")
endif()
expect_output("${output}" "gfx: badgfx.jsfx, línea 3: wrong number of arguments to 'gfx_rect'")

foreach(arguments "" "--size;10" "--size;10x99999;--out;x.png" "--scale;0;--out;x.png" "--frames;0;--out;x.png"
                  "--mouse;1,2@1;--out;x.png" "--key;ab@1;--out;x.png" "--key;a@0;--out;x.png"
                  "--drop;file;--out;x.png" "--slider;0=1;--out;x.png" "--bogus;1;--out;x.png")
    execute_process(COMMAND ${TOOL} gfx ${work}/ui.jsfx ${arguments}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 2)
        message(FATAL_ERROR "gfx ${arguments} gave ${result}, expected a usage error")
    endif()
endforeach()
