# JUCE, compiled once into velk_juce and shared by the plug-in, the tools and the tests.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

add_library(velk_juce STATIC)
target_link_libraries(velk_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_data_structures
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# One set of JUCE settings for every target: the module sources see them, and so does every file that
# includes a JUCE header (through the INTERFACE copies below).
target_compile_definitions(velk_juce PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE $<TARGET_PROPERTY:velk_juce,COMPILE_DEFINITIONS>)
target_include_directories(velk_juce INTERFACE $<TARGET_PROPERTY:velk_juce,INCLUDE_DIRECTORIES>)
# JUCE's own headers trip this g++ 12 warning; it is not about our code.
target_compile_options(velk_juce PUBLIC -Wno-dangling-pointer)
set_target_properties(velk_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
