# JUCE configuration shared by every target that compiles JUCE modules.
# The plug-in's shared code, the format wrappers and the tests must agree on these flags,
# otherwise classes differ between translation units without any diagnostic.
set(TESSALINE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # juce::dsp::FFT (and so juce::dsp::Convolution) runs on FFTW (single precision) instead of
    # its scalar fallback.
    JUCE_DSP_USE_STATIC_FFTW=1)

# FFTW is linked from its static archive into every binary that links the shared code. Each
# plug-in library then carries its own private FFTW. The spectrum analysis plans its transforms
# itself (dsp/SpectrumTransform.cpp) and guards plan creation and destruction with one lock of its
# own, as the framework does for juce::dsp::FFT with another; the processor uses no framework FFT,
# so as no other code can reach that FFTW's planner (which is not thread-safe) the analysis's lock
# covers every planner call it meets. Code that made framework FFTs while analysers are built
# would need one lock for both. A shared libfftw3f would be one planner for everything in the
# host (another format of this plug-in, other plug-ins) that no common lock guards. The archive's
# symbols are kept out of the libraries' exports, so a host's own FFTW is neither replaced nor
# used.
find_library(TESSALINE_FFTW3F_LIBRARY NAMES libfftw3f.a)
if(NOT TESSALINE_FFTW3F_LIBRARY)
    message(FATAL_ERROR "FFTW's single-precision static library (libfftw3f.a) was not found: "
                        "install Debian's libfftw3-dev (scripts/setup.sh does).")
endif()

# In Debug builds assertions are live; elsewhere they are logged when requested, so that a
# test run can still see them.
option(TESSALINE_LOG_ASSERTIONS "Log JUCE assertions in non-debug builds" OFF)
if(TESSALINE_LOG_ASSERTIONS)
    list(APPEND TESSALINE_JUCE_DEFINITIONS JUCE_LOG_ASSERTIONS=1)
endif()

# The JUCE modules the plug-in is built from; nothing else is compiled.
set(TESSALINE_JUCE_MODULES
    juce::juce_audio_basics
    juce::juce_audio_processors
    juce::juce_core
    juce::juce_data_structures
    juce::juce_dsp
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl)

set(TESSALINE_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

# Gives a target that links the shared code the JUCE module headers and definitions it needs
# without compiling any module again (the same way JUCE wires its format wrappers).
function(tessaline_use_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Tessaline,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE Tessaline)
endfunction()
