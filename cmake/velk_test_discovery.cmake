# Registers a GoogleTest program's cases with ctest, several cases to a
# process where the program allows it.
#
# velk_discover_tests(<exe> [GROUP <n>] [PROPERTIES <props...>]
#                     [SLOW <cases...>] [ALONE <cases...>] [TIMEOUT <seconds>])
#
# After each link the program lists its cases (--gtest_list_tests, through the
# target's CROSSCOMPILING_EMULATOR if it has one) and a ctest file is written
# from the listing:
# - GROUP n > 1: the program's cases, in the listing's order and across its
#   suites, run in the fewest groups of at most n (their sizes within one of
#   each other), each group one test (one process,
#   --gtest_filter=S.a:S.b:T.c:...) named <short>#<k>:<its suites>, such as
#   core#12:Bombs,Items for velk-core-tests' 12th group.
# - GROUP 1 (the default): every case is a test of its own, named <suite>.<case>.
# - SLOW cases run alone, named as their case, with COST 1000 so ctest starts
#   them first; ALONE cases run alone too, with the ordinary cost; disabled
#   cases are registered alone, as disabled. All of these come before the
#   groups in the ctest file.
# PROPERTIES go to every test. A case alone counts as skipped when gtest skips
# it; a group passes or fails by the program's status (gtest's own output
# names each case that failed or was skipped).
set(VELK_TEST_DISCOVERY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/velk_test_listing.cmake)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_TEST_DISCOVERY_SCRIPT})

function(velk_discover_tests exe)
  cmake_parse_arguments(ARG "" "GROUP;TIMEOUT" "PROPERTIES;SLOW;ALONE" ${ARGN})
  if(NOT ARG_GROUP)
    set(ARG_GROUP 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  # velk-core-tests' groups are named core#<k>:...
  string(REGEX REPLACE "^velk-(.+)-tests$" "\\1" prefix "${exe}")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${exe})
  set(settings ${base}_discovery.cmake)
  set(tests_file ${base}_tests.cmake)
  set(include_file ${base}_include.cmake)
  get_property(emulator TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR)
  # The settings go into a file (lists survive it whole); its digest is on the
  # command line, so a changed setting reruns the listing at the next build.
  string(CONCAT content
    "set(TEST_EMULATOR [==[${emulator}]==])\n"
    "set(TEST_PREFIX [==[${prefix}]==])\n"
    "set(TEST_GROUP [==[${ARG_GROUP}]==])\n"
    "set(TEST_TIMEOUT [==[${ARG_TIMEOUT}]==])\n"
    "set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(TEST_PROPERTIES [==[${ARG_PROPERTIES}]==])\n"
    "set(TEST_SLOW [==[${ARG_SLOW}]==])\n"
    "set(TEST_ALONE [==[${ARG_ALONE}]==])\n"
    "set(TEST_FILE [==[${tests_file}]==])\n")
  file(WRITE ${settings} "${content}")
  # The listing script's own digest too: a change to it writes every file again.
  file(SHA1 ${VELK_TEST_DISCOVERY_SCRIPT} script_digest)
  string(SHA1 digest "${content}${script_digest}")
  add_custom_command(TARGET ${exe} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${settings} -D SETTINGS_DIGEST=${digest}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${exe}> -P ${VELK_TEST_DISCOVERY_SCRIPT}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
