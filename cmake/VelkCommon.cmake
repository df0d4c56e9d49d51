# Shared build settings for every layer, tool and test.

# Our own code builds without warnings; JUCE-free targets are held to it with -Werror.
add_library(velk_warnings INTERFACE)
target_compile_options(velk_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter $<$<CXX_COMPILER_ID:GNU>:-Werror>)
add_library(velk_strict INTERFACE)
target_link_libraries(velk_strict INTERFACE velk_warnings)
target_compile_options(velk_strict INTERFACE -Werror)

if(VELK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(VELK_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Every layer is included from the repository root: #include "eel/Vm.h".
include_directories(${CMAKE_SOURCE_DIR})

# Native code for scripts on x86-64 through asmjit; elsewhere the script interpreter runs alone.
add_library(velk_eel_native INTERFACE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT WIN32)
    find_package(asmjit CONFIG REQUIRED)
    target_link_libraries(velk_eel_native INTERFACE asmjit::asmjit)
    target_compile_definitions(velk_eel_native INTERFACE VELK_EEL_NATIVE=1)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Adds each folder below DIR that has a CMakeLists.txt, so a new tool, test or benchmark folder needs
# no edit here.
function(velk_add_children dir)
    file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    list(SORT children)
    foreach(child ${children})
        get_filename_component(folder ${child} DIRECTORY)
        add_subdirectory(${dir}/${folder})
    endforeach()
endfunction()

# velk_add_gtest(NAME SOURCES a.cpp b.cpp LIBS velk_eel [JUCE])
# A GoogleTest executable whose cases are registered with ctest one by one. Any output with a JUCE
# assertion or a leak report fails the test.
function(velk_add_gtest name)
    cmake_parse_arguments(ARG "JUCE" "" "SOURCES;LIBS" ${ARGN})
    # Tests of the JUCE layers are left out of a JUCE-free build.
    set(juce_libs velk_juce velk_plugin velk_ui velk_resources)
    foreach(lib ${ARG_LIBS})
        if(lib IN_LIST juce_libs)
            set(ARG_JUCE TRUE)
        endif()
    endforeach()
    if(ARG_JUCE AND NOT VELK_WITH_JUCE)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main velk_warnings)
    # The JUCE message thread of the tests keeps the program running through X errors.
    if("${CMAKE_SOURCE_DIR}/tests/support/JuceMessageThread.cpp" IN_LIST ARG_SOURCES)
        target_link_libraries(${name} PRIVATE velk_x11_errors)
    endif()
    target_compile_definitions(${name} PRIVATE
        VELK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VELK_SHARED_DIR="${VELK_SHARED_DIR}"
        VELK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES
            FAIL_REGULAR_EXPRESSION "JUCE Assertion failure|Leaked objects detected"
            LABELS "${name}")
endfunction()

# velk_add_layer(NAME [DEPS lib...] [NO_STRICT] [EXCLUDE_DIR sub-folder])
# The static library velk_NAME from every .cpp below the folder NAME/ (sub-folders included, except the
# one named by EXCLUDE_DIR), so adding a file needs no edit here. JUCE-free layers build with -Werror.
function(velk_add_layer name)
    cmake_parse_arguments(ARG "NO_STRICT" "EXCLUDE_DIR" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
    if(ARG_EXCLUDE_DIR)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${name}/${ARG_EXCLUDE_DIR}/")
    endif()
    if(NOT sources)
        set(placeholder ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
        file(WRITE ${placeholder} "// the layer ${name} has no sources yet\n")
        set(sources ${placeholder})
    endif()
    add_library(velk_${name} STATIC ${sources})
    target_link_libraries(velk_${name} PUBLIC ${ARG_DEPS})
    if(ARG_NO_STRICT)
        target_link_libraries(velk_${name} PRIVATE velk_warnings)
    else()
        target_link_libraries(velk_${name} PRIVATE velk_strict)
    endif()
endfunction()
