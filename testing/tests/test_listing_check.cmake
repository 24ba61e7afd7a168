# Checks the ctest file that cmake/velk_test_listing.cmake writes from a
# program's case listing, on a stand-in program that prints a fixed listing.
#   cmake -D LISTING_SCRIPT=<velk_test_listing.cmake> -D WORK=<folder> -P test_listing_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(program "${WORK}/program.sh")
# Suite Many has 10 cases, Few 4 (one slow, one alone, one disabled), Values two
# value-parameterised cases whose printed values hold brackets and a ';'.
file(WRITE "${program}" [==[#!/bin/sh
[ "$1" = --gtest_list_tests ] || exit 3
echo "Running main() from gtest_main.cc"
echo "Many."
for i in 0 1 2 3 4 5 6 7 8 9; do echo "  Case$i"; done
echo "Few."
echo "  Slow"
echo "  Alone"
echo "  Plain"
echo "  DISABLED_Off"
echo "Values/Table."
echo "  Reads/0  # GetParam() = [1; 2]"
echo "  Reads/1  # GetParam() = x]=]y"
]==])
file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# run_listing(<group> <slow> <alone> <result var>): writes the ctest file.
function(run_listing group slow alone result)
  file(WRITE "${WORK}/settings.cmake"
    "set(TEST_EMULATOR [==[/bin/sh]==])\n"
    "set(TEST_GROUP ${group})\n"
    "set(TEST_TIMEOUT 20)\n"
    "set(TEST_WORKING_DIR [==[${WORK}]==])\n"
    "set(TEST_PROPERTIES [==[LABELS;unit;ENVIRONMENT;A=b]==])\n"
    "set(TEST_SLOW [==[${slow}]==])\n"
    "set(TEST_ALONE [==[${alone}]==])\n"
    "set(TEST_FILE [==[${WORK}/tests.cmake]==])\n")
  file(REMOVE "${WORK}/tests.cmake")
  execute_process(COMMAND ${CMAKE_COMMAND} -D SETTINGS=${WORK}/settings.cmake
    -D TEST_EXECUTABLE=${program} -P ${LISTING_SCRIPT}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  set(${result} "${status}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# The written file's commands, collected instead of registered.
set(names "")
function(add_test name)
  set(args "${ARGN}")
  list(GET args 0 emulator)
  list(GET args 2 filter)
  if(NOT emulator STREQUAL "/bin/sh" OR NOT filter MATCHES "^--gtest_filter=")
    message(FATAL_ERROR "${name}: command ${ARGN}")
  endif()
  string(REGEX REPLACE "^--gtest_filter=" "" filter "${filter}")
  set(filter_${name} "${filter}" PARENT_SCOPE)
  set(names ${names} "${name}" PARENT_SCOPE)
endfunction()
function(set_tests_properties name)
  set(props_${name} "${ARGN}" PARENT_SCOPE)
endfunction()
# check(<condition...> <message>): the message is an error unless the condition holds.
# (Each argument read alone: a message may hold a list.)
function(check)
  math(EXPR last "${ARGC} - 1")
  set(condition "")
  foreach(i RANGE 0 ${last})
    if(i LESS last)
      list(APPEND condition "${ARGV${i}}")
    endif()
  endforeach()
  if(NOT (${condition}))
    message(SEND_ERROR "${ARGV${last}}")
  endif()
endfunction()
set(shared "LABELS;unit;ENVIRONMENT;A=b")
# has_shared(<test name>): its properties end with the shared ones.
function(has_shared name)
  string(FIND "${props_${name}}" "${shared}" at REVERSE)
  string(LENGTH "${props_${name}}" length)
  string(LENGTH "${shared}" tail)
  math(EXPR end "${length} - ${tail}")
  check(at EQUAL end "${name}'s properties: ${props_${name}}")
endfunction()

run_listing(4 "Few.Slow" "Few.Alone" status)
check(status EQUAL 0 "the listing failed: ${errors}")
include("${WORK}/tests.cmake")

# Every case runs exactly once.
set(ran "")
foreach(name IN LISTS names)
  string(REPLACE ":" ";" cases "${filter_${name}}")
  list(APPEND ran ${cases})
endforeach()
list(SORT ran)
set(expected Few.Alone Few.DISABLED_Off Few.Plain Few.Slow Many.Case0 Many.Case1 Many.Case2 Many.Case3 Many.Case4
  Many.Case5 Many.Case6 Many.Case7 Many.Case8 Many.Case9 Values/Table.Reads/0 Values/Table.Reads/1)
check(ran STREQUAL expected "cases run: ${ran}")

# Many's 10 cases in 3 groups of at most 4, in order; Few's one ordinary case
# in a group of its own; the parameterised cases together.
set(table
  "Many#1|Many.Case0:Many.Case1:Many.Case2"
  "Many#2|Many.Case3:Many.Case4:Many.Case5"
  "Many#3|Many.Case6:Many.Case7:Many.Case8:Many.Case9"
  "Few#1|Few.Plain"
  "Few.Slow|Few.Slow"
  "Few.Alone|Few.Alone"
  "Few.DISABLED_Off|Few.DISABLED_Off"
  "Values/Table#1|Values/Table.Reads/0:Values/Table.Reads/1")
foreach(row IN LISTS table)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 filter)
  check(name IN_LIST names "no test ${name} among ${names}")
  check("${filter_${name}}" STREQUAL "${filter}" "${name} runs ${filter_${name}}, not ${filter}")
  has_shared("${name}")
endforeach()
list(LENGTH names count)
check(count EQUAL 8 "tests: ${names}")
check(props_Few.DISABLED_Off MATCHES "DISABLED.TRUE" "the disabled case's properties: ${props_Few.DISABLED_Off}")
# Only the slow case is started first; a case alone is skipped as gtest skips
# it, a group passes or fails by its status alone.
check(props_Few.Slow MATCHES "COST.1000" "the slow case's properties: ${props_Few.Slow}")
check(NOT props_Few.Alone MATCHES "COST" "the alone case's properties: ${props_Few.Alone}")
check(props_Few.Alone MATCHES "SKIP_REGULAR_EXPRESSION" "the alone case's properties: ${props_Few.Alone}")
set(group_props "props_Many#1")
check(NOT "${group_props}" MATCHES "SKIP_REGULAR_EXPRESSION" "a group's properties: ${${group_props}}")

# One case a process: each named by its case, a parameterised one by its
# printed value with its brackets and ';'.
set(names "")
run_listing(1 "" "" status)
check(status EQUAL 0 "the listing failed: ${errors}")
include("${WORK}/tests.cmake")
list(LENGTH names count)
check(count EQUAL 16 "tests: ${names}")
check("Many.Case9" IN_LIST names "tests: ${names}")
set(value_names "${names}")
list(FILTER value_names INCLUDE REGEX "^Values/Table\\.Reads/")
list(JOIN value_names "|" value_names)
set(want "Values/Table.Reads/[1; 2]|Values/Table.Reads/x]=]y")
check(value_names STREQUAL want "named ${value_names}")

# A slow or alone case the program does not have fails the listing.
foreach(missing "Few.Gone|" "|Many.Case10")
  string(REPLACE "|" ";" missing "${missing}")
  list(GET missing 0 slow)
  list(GET missing 1 alone)
  run_listing(4 "${slow}" "${alone}" status)
  check(NOT status EQUAL 0 "a missing case '${slow}${alone}' was accepted")
  check(errors MATCHES "has[ \n]+no[ \n]+case" "a missing case's message: ${errors}")
endforeach()

file(REMOVE_RECURSE "${WORK}")
