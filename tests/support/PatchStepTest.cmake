# The patch step (cmake/PatchModule.cmake) on a module of the test's own, a
# copy of the installed one (MODULE_DIR), in WORK_DIR: it patches a fresh
# module, redoes the copy when any file of the module changes, refuses a
# patch whose context moved even by a line, and says so when the module
# already holds the patch. Every case runs the step as its own process,
# as configuring would.

set(module ${WORK_DIR}/installed/juce_audio_plugin_client)
set(copies ${WORK_DIR}/copies)
set(copy ${copies}/juce_audio_plugin_client)
set(wrapper VST3/juce_VST3_Wrapper.cpp)
set_property(GLOBAL PROPERTY failures "")

function(fail what)
    set_property(GLOBAL APPEND_STRING PROPERTY failures "\n  ${what}")
endfunction()

function(fresh_module)
    file(REMOVE_RECURSE ${WORK_DIR}/installed)
    file(COPY ${MODULE_DIR} DESTINATION ${WORK_DIR}/installed)
endfunction()

# Runs the step; sets rc and output.
function(run_step)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DMODULE_DIR=${module} -DPATCH_FILE=${PATCH_FILE} -DCOPY_PARENT=${copies}
                -P ${STEP_SCRIPT}
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    set(rc ${_rc} PARENT_SCOPE)
    set(output "${_out}" PARENT_SCOPE)
endfunction()

function(expect_outcome what expected)
    run_step()
    if(NOT rc EQUAL 0 OR NOT output MATCHES "-- ${expected}\n")
        fail("${what}: expected '${expected}', got (${rc}):\n${output}")
    endif()
endfunction()

function(expect_refusal what pattern)
    run_step()
    # CMake wraps a long message where the paths make it long.
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
    if(rc EQUAL 0 OR NOT flat MATCHES "${pattern}")
        fail("${what}: expected a stop saying '${pattern}', got (${rc}):\n${output}")
    elseif(EXISTS ${copy})
        fail("${what}: a copy was left behind")
    endif()
endfunction()

# Fails unless the copy's file holds the text.
function(expect_copy_holds what file text)
    file(READ ${copy}/${file} content)
    string(FIND "${content}" "${text}" at)
    if(at EQUAL -1)
        fail("${what}")
    endif()
endfunction()

# Appends text to a file of the module.
function(touch_module file text)
    file(APPEND ${module}/${file} "${text}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# A fresh module is patched once, then left alone.
fresh_module()
expect_outcome("fresh module" "patched")
expect_copy_holds("fresh module: the copy's wrapper is not patched" ${wrapper} "Every entry is checked before any is loaded")
expect_outcome("second run" "up to date")

# Any file of the module, not only the patched one.
foreach(file juce_audio_plugin_client.h VST3/juce_VST3_Wrapper.cpp utility/juce_IncludeModuleHeaders.h)
    touch_module(${file} "\n// changed by an update\n")
    expect_outcome("${file} changed" "patched")
    expect_copy_holds("${file} changed: the copy is stale" ${file} "// changed by an update")
endforeach()

# One context line of a hunk moved: the patch was made for other code.
# (sed keeps the file's CRLF line ends, which CMake's file(READ) drops.)
fresh_module()
execute_process(COMMAND sed -i "s|\\[\\[maybe_unused\\]\\] Vst::ParamID& resultID) override|& // moved|"
                        ${module}/${wrapper})
file(STRINGS ${module}/${wrapper} moved REGEX "resultID\\) override // moved")
list(LENGTH moved count)
if(NOT count EQUAL 1)
    fail("setting up: ${count} context lines moved in ${wrapper}")
else()
    expect_refusal("context changed" "does not apply")
endif()

# The installed module already holds the patch.
fresh_module()
execute_process(COMMAND patch --batch --quiet -p1 -d ${module} -i ${PATCH_FILE} RESULT_VARIABLE patched_rc)
if(NOT patched_rc EQUAL 0)
    fail("setting up: patching the module itself failed")
else()
    expect_refusal("module already patched" "already holds the changes of")
endif()

file(REMOVE_RECURSE ${WORK_DIR})

get_property(failures GLOBAL PROPERTY failures)
if(failures)
    message(FATAL_ERROR "patch step:${failures}")
endif()
message(STATUS "patch step: every case as expected")
