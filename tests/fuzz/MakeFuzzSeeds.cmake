# The fuzzers' seed corpora, made with our own tools: small data files, single
# recordings, saved states and parameter texts from velmora-fuzz-seeds, and a
# whole (tiny) library packed by velmora-library.
file(REMOVE_RECURSE "${OUT_DIR}")

execute_process(COMMAND "${SEED_TOOL}" corpus "${OUT_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "velmora-fuzz-seeds corpus failed: ${rc}")
endif()

execute_process(COMMAND "${SEED_TOOL}" wavs "${OUT_DIR}/tiny-library" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "velmora-fuzz-seeds wavs failed: ${rc}")
endif()

execute_process(COMMAND "${LIBRARY_TOOL}" pack "${OUT_DIR}/tiny-library" "${OUT_DIR}/data_file/tiny-library.bin"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "velmora-library pack of the tiny library failed: ${rc}")
endif()
file(REMOVE_RECURSE "${OUT_DIR}/tiny-library")

file(WRITE "${OUT_DIR}/.complete" "")
