# Makes the test build's sample libraries with our own tools, once per tool build:
# the synthesised default library at OUT_FILE, and the probe library at
# DATA_FILE, which the test build's plug-in reads.

function(run_tool what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${rc}")
    endif()
endfunction()

# Writes the recordings into wav_dir with the command in ARGN (given wav_dir
# as its last argument), marks them complete and packs them into out_file.
function(make_library label wav_dir out_file)
    file(REMOVE_RECURSE "${wav_dir}")
    run_tool("${label}: writing the recordings" ${ARGN} "${wav_dir}")
    file(WRITE "${wav_dir}/.complete" "")
    get_filename_component(out_dir "${out_file}" DIRECTORY)
    file(MAKE_DIRECTORY "${out_dir}")
    run_tool("${label}: velmora-library pack" "${TOOL}" pack "${wav_dir}" "${out_file}")
endfunction()

if(EXISTS "${OUT_FILE}" AND EXISTS "${WAV_DIR}/.complete" AND "${OUT_FILE}" IS_NEWER_THAN "${TOOL}")
    message(STATUS "default library already made: ${OUT_FILE}")
else()
    make_library("default library" "${WAV_DIR}" "${OUT_FILE}" "${TOOL}" synth)
endif()

if(EXISTS "${DATA_FILE}" AND EXISTS "${PROBE_WAV_DIR}/.complete"
   AND "${DATA_FILE}" IS_NEWER_THAN "${PROBE_TOOL}" AND "${DATA_FILE}" IS_NEWER_THAN "${TOOL}")
    message(STATUS "probe library already made: ${DATA_FILE}")
else()
    make_library("probe library" "${PROBE_WAV_DIR}" "${DATA_FILE}" "${PROBE_TOOL}")
endif()
