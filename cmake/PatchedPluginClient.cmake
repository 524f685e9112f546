# The plug-in compiles its VST3 client from a patched copy of Debian's
# juce_audio_plugin_client module (patches/, where the patch says why); every
# other JUCE module stays the installed one. Included after find_package(JUCE).

set(VELMORA_PLUGIN_CLIENT_PATCH
    ${CMAKE_CURRENT_SOURCE_DIR}/patches/juce_audio_plugin_client-vst3-chunk-bounds.patch)

get_target_property(_client_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_client_source ${_client_modules}/juce_audio_plugin_client)
set(_patched_modules ${CMAKE_BINARY_DIR}/juce-patched)
set(_patched_client ${_patched_modules}/juce_audio_plugin_client)

find_program(PATCH_PROGRAM patch)
if(NOT PATCH_PROGRAM)
    message(FATAL_ERROR "'patch' is needed to build the plug-in's VST3 client: install Debian's patch package")
endif()

# Copied afresh whenever the patch or the installed module changes.
file(SHA256 ${VELMORA_PLUGIN_CLIENT_PATCH} _patch_hash)
file(SHA256 ${_client_source}/VST3/juce_VST3_Wrapper.cpp _wrapper_hash)
set(_stamp "${_patch_hash} ${_wrapper_hash} ${_client_source}")
set(_stamp_file ${_patched_modules}/.applied)
set(_applied "")
if(EXISTS ${_stamp_file})
    file(READ ${_stamp_file} _applied)
endif()

if(NOT _applied STREQUAL _stamp OR NOT EXISTS ${_patched_client}/VST3/juce_VST3_Wrapper.cpp)
    file(REMOVE_RECURSE ${_patched_modules})
    file(MAKE_DIRECTORY ${_patched_modules})
    file(COPY ${_client_source} DESTINATION ${_patched_modules})

    execute_process(
        COMMAND ${PATCH_PROGRAM} --dry-run --batch --forward -p1 -d ${_patched_client} -i ${VELMORA_PLUGIN_CLIENT_PATCH}
        RESULT_VARIABLE _check OUTPUT_VARIABLE _check_output ERROR_VARIABLE _check_output)
    if(NOT _check EQUAL 0)
        file(REMOVE_RECURSE ${_patched_modules})
        message(FATAL_ERROR
            "${VELMORA_PLUGIN_CLIENT_PATCH} does not apply to ${_client_source} "
            "(it is made for JUCE 7.0.5 as Debian packages it, juce-modules-source):\n${_check_output}")
    endif()

    execute_process(
        COMMAND ${PATCH_PROGRAM} --batch --forward --quiet -p1 -d ${_patched_client} -i ${VELMORA_PLUGIN_CLIENT_PATCH}
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        file(REMOVE_RECURSE ${_patched_modules})
        message(FATAL_ERROR "Patching ${_patched_client} failed:\n${_output}")
    endif()

    file(WRITE ${_stamp_file} "${_stamp}")
    message(STATUS "VST3 client: patched copy of ${_client_source} in ${_patched_client}")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${VELMORA_PLUGIN_CLIENT_PATCH} ${_client_source}/VST3/juce_VST3_Wrapper.cpp)

# The VST3 wrapper target compiles the copy's sources; its relative includes
# stay inside the copy.
get_target_property(_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
string(REPLACE "${_client_source}/" "${_patched_client}/" _vst3_sources "${_vst3_sources}")
if(NOT "${_patched_client}/juce_audio_plugin_client_VST3.cpp" IN_LIST _vst3_sources)
    message(FATAL_ERROR "JUCE's VST3 client target does not list ${_client_source}/juce_audio_plugin_client_VST3.cpp: "
                        "cannot point it at the patched copy")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_vst3_sources})

# Its own headers by module path (<juce_audio_plugin_client/...>) from the
# copy too: clang takes two copies of a "#pragma once" header as two headers.
# A plain -I is searched before the -isystem of the installed modules.
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE ${_patched_modules})
