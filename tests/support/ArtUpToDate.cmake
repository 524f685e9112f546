# Runs velmora-art into OUT_DIR and checks that what it draws is, byte for
# byte, what resources/images (IMAGES_DIR) holds: the committed images must
# come from the generator as it is now.

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${TOOL}" "${OUT_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "velmora-art failed: ${rc}")
endif()

file(GLOB drawn RELATIVE "${OUT_DIR}" "${OUT_DIR}/*.png")
file(GLOB committed RELATIVE "${IMAGES_DIR}" "${IMAGES_DIR}/*.png")
list(SORT drawn)
list(SORT committed)
if(NOT drawn STREQUAL committed)
    message(FATAL_ERROR "image sets differ\n drawn: ${drawn}\n committed: ${committed}")
endif()

set(stale "")
foreach(name IN LISTS drawn)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT_DIR}/${name}" "${IMAGES_DIR}/${name}" RESULT_VARIABLE differs)
    if(differs)
        list(APPEND stale "${name}")
    endif()
endforeach()

if(stale)
    message(FATAL_ERROR "out of date (run velmora-art resources/images): ${stale}")
endif()
list(LENGTH drawn count)
message(STATUS "all ${count} images match the generator")
