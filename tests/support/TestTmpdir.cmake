# The tests' temporary folder (TMPDIR of every test): MODE=fresh empties it
# before the tests, MODE=check fails when a test left anything in it, naming
# what, and then clears it for the next run.

file(GLOB left LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*" "${FOLDER}/.*")

if(MODE STREQUAL "fresh")
    file(REMOVE_RECURSE "${FOLDER}")
    file(MAKE_DIRECTORY "${FOLDER}")
elseif(MODE STREQUAL "check")
    file(REMOVE_RECURSE "${FOLDER}")
    file(MAKE_DIRECTORY "${FOLDER}")
    if(left)
        list(SORT left)
        list(JOIN left "\n  " names)
        message(FATAL_ERROR "the tests left in their temporary folder:\n  ${names}")
    endif()
else()
    message(FATAL_ERROR "MODE must be fresh or check")
endif()
