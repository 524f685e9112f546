# The patch step of cmake/PatchedPluginClient.cmake: a copy of an installed
# JUCE module with a patch applied, redone whenever the patch or the module
# changes. Also a script, so that a test can run it on a module of its own:
#   cmake -DMODULE_DIR=<module> -DPATCH_FILE=<patch> -DCOPY_PARENT=<dir> -P PatchModule.cmake

# Puts a patched copy of MODULE_DIR into COPY_PARENT (COPY_PARENT/<module's
# name>); stops configuring when the patch does not apply exactly. Sets
# OUT_VAR to "patched" or "up to date", FILES_VAR to the module's files.
function(velmora_patch_module MODULE_DIR PATCH_FILE COPY_PARENT OUT_VAR FILES_VAR)
    find_program(PATCH_PROGRAM patch)
    if(NOT PATCH_PROGRAM)
        message(FATAL_ERROR "'patch' is needed to build the plug-in's VST3 client: install Debian's patch package")
    endif()

    get_filename_component(_name ${MODULE_DIR} NAME)
    set(_copy ${COPY_PARENT}/${_name})

    # Every file of the module: a package update may change any of them, and
    # the copy is compiled instead of all of them.
    file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${MODULE_DIR} ${MODULE_DIR}/*)
    list(SORT _files)
    file(SHA256 ${PATCH_FILE} _patch_hash)
    set(_stamp "${MODULE_DIR}\n${_patch_hash} ${PATCH_FILE}\n")
    set(_paths "")
    foreach(_file IN LISTS _files)
        file(SHA256 ${MODULE_DIR}/${_file} _hash)
        string(APPEND _stamp "${_hash} ${_file}\n")
        list(APPEND _paths ${MODULE_DIR}/${_file})
    endforeach()
    set(${FILES_VAR} ${_paths} PARENT_SCOPE)

    set(_stamp_file ${COPY_PARENT}/.applied)
    set(_applied "")
    if(EXISTS ${_stamp_file})
        file(READ ${_stamp_file} _applied)
    endif()

    if(_applied STREQUAL _stamp AND EXISTS ${_copy}/VST3/juce_VST3_Wrapper.cpp)
        set(${OUT_VAR} "up to date" PARENT_SCOPE)
        return()
    endif()

    file(REMOVE_RECURSE ${COPY_PARENT})
    file(MAKE_DIRECTORY ${COPY_PARENT})
    file(COPY ${MODULE_DIR} DESTINATION ${COPY_PARENT})

    # No fuzz: a hunk whose context moved was made for other code, and must
    # be looked at again rather than land somewhere near.
    set(_patch ${PATCH_PROGRAM} --batch --fuzz=0 -p1 -d ${_copy} -i ${PATCH_FILE})
    execute_process(
        COMMAND ${_patch} --dry-run --forward
        RESULT_VARIABLE _check OUTPUT_VARIABLE _check_output ERROR_VARIABLE _check_output)
    if(NOT _check EQUAL 0)
        execute_process(
            COMMAND ${_patch} --dry-run --reverse
            RESULT_VARIABLE _reverse OUTPUT_QUIET ERROR_QUIET)
        file(REMOVE_RECURSE ${COPY_PARENT})
        if(_reverse EQUAL 0)
            message(FATAL_ERROR
                "${MODULE_DIR} already holds the changes of ${PATCH_FILE}. "
                "If they were applied to the installed module by hand, reinstall it "
                "(apt-get install --reinstall juce-modules-source); if the package now "
                "ships them, the patch is no longer needed.")
        endif()
        message(FATAL_ERROR
            "${PATCH_FILE} does not apply to ${MODULE_DIR} "
            "(it is made for JUCE 7.0.5 as Debian packages it, juce-modules-source):\n${_check_output}")
    endif()

    execute_process(
        COMMAND ${_patch} --forward --quiet
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        file(REMOVE_RECURSE ${COPY_PARENT})
        message(FATAL_ERROR "Patching ${_copy} failed:\n${_output}")
    endif()

    file(WRITE ${_stamp_file} "${_stamp}")
    set(${OUT_VAR} "patched" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    velmora_patch_module(${MODULE_DIR} ${PATCH_FILE} ${COPY_PARENT} _outcome _files)
    message(STATUS "${_outcome}")
endif()
