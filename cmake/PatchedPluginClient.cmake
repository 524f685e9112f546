# The plug-in compiles its VST3 client from a patched copy of Debian's
# juce_audio_plugin_client module (patches/, where the patch says why); every
# other JUCE module stays the installed one. Included after find_package(JUCE).

set(VELMORA_PLUGIN_CLIENT_PATCH
    ${CMAKE_CURRENT_SOURCE_DIR}/patches/juce_audio_plugin_client-vst3-chunk-bounds.patch)

get_target_property(_client_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_client_source ${_client_modules}/juce_audio_plugin_client)
set(_patched_modules ${CMAKE_BINARY_DIR}/juce-patched)
set(_patched_client ${_patched_modules}/juce_audio_plugin_client)

include(${CMAKE_CURRENT_LIST_DIR}/PatchModule.cmake)
velmora_patch_module(${_client_source} ${VELMORA_PLUGIN_CLIENT_PATCH} ${_patched_modules} _outcome _client_files)
if(_outcome STREQUAL "patched")
    message(STATUS "VST3 client: patched copy of ${_client_source} in ${_patched_client}")
endif()

# Copied afresh whenever the patch or any file of the installed module changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_PLUGIN_CLIENT_PATCH} ${_client_files})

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
