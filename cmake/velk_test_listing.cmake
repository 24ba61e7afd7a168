# Run after a test program's link (velk_test_discovery.cmake): lists the
# program's cases and writes the ctest file that registers them.
#   cmake -D SETTINGS=<file> -D TEST_EXECUTABLE=<program> -P velk_test_listing.cmake
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
# The groups' names start with the program's short name (velk-core-tests: core).
if(NOT DEFINED TEST_PREFIX OR TEST_PREFIX STREQUAL "")
  get_filename_component(TEST_PREFIX "${TEST_EXECUTABLE}" NAME_WE)
endif()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "test program ${TEST_EXECUTABLE} does not exist")
endif()
execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the cases of ${TEST_EXECUTABLE} failed (${status}):\n${listing}${errors}")
endif()

# Brackets and semicolons in a parameter's printed value would break CMake's
# lists: they stand in for themselves until the names are written.
string(REPLACE "[" "<velk-osb>" listing "${listing}")
string(REPLACE "]" "<velk-csb>" listing "${listing}")
string(REPLACE ";" "<velk-semi>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# suites: the suites in the listing's order; cases_<i> the i-th suite's cases
# and names_<i> their test names when they run alone.
set(suites "")
set(count 0)
set(all_cases "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    list(LENGTH suites count)
    set(cases_${count} "")
    set(names_${count} "")
  elseif(line MATCHES "^  ([^ ]+)( +# GetParam\\(\\) = (.*))?$" AND count GREATER 0)
    set(case "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_3}")
    set(shown "${case}")
    # A value-parameterised case is shown with its value instead of its index.
    if(NOT value STREQUAL "" AND case MATCHES "^(.*)/[0-9]+$")
      set(shown "${CMAKE_MATCH_1}/${value}")
    endif()
    list(APPEND cases_${count} "${case}")
    list(APPEND names_${count} "${suite}.${shown}")
    list(APPEND all_cases "${suite}.${case}")
  endif()
endforeach()

foreach(name IN LISTS TEST_SLOW TEST_ALONE)
  if(NOT name IN_LIST all_cases)
    message(FATAL_ERROR "${TEST_EXECUTABLE} has no case ${name} (named as slow or alone in its registration)")
  endif()
endforeach()

function(quoted out text)
  string(REPLACE "<velk-osb>" "[" text "${text}")
  string(REPLACE "<velk-csb>" "]" text "${text}")
  string(REPLACE "<velk-semi>" ";" text "${text}")
  # A bracket argument whose closing bracket the text does not contain.
  set(eq "=")
  while(text MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(open "[${eq}[")
  set(close "]${eq}]")
  set(${out} "${open}${text}${close}" PARENT_SCOPE)
endfunction()

set(shared_properties "")
foreach(value IN LISTS TEST_PROPERTIES)
  quoted(q "${value}")
  string(APPEND shared_properties " ${q}")
endforeach()
quoted(working_dir "${TEST_WORKING_DIR}")
set(command "")
foreach(part IN LISTS TEST_EMULATOR)
  quoted(q "${part}")
  string(APPEND command "${q} ")
endforeach()
quoted(q "${TEST_EXECUTABLE}")
string(APPEND command "${q}")

set(script "")
# add_one(<test name> <gtest filter> <extra properties...>)
function(add_one name filter)
  quoted(qname "${name}")
  quoted(qfilter "--gtest_filter=${filter}")
  string(APPEND script "add_test(${qname} ${command} ${qfilter})\n"
    "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${working_dir} ${ARGN}${shared_properties})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(skip_alone "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
# The cases that run alone first, in the listing's order; the others (grouped,
# with grouped_suites their suites) are packed after them.
set(grouped "")
set(grouped_suites "")
set(index 0)
foreach(suite IN LISTS suites)
  math(EXPR index "${index} + 1")
  foreach(case name IN ZIP_LISTS cases_${index} names_${index})
    if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
      # Shown by ctest as disabled, as gtest does.
      add_one("${name}" "${suite}.${case}" "DISABLED TRUE")
    elseif("${suite}.${case}" IN_LIST TEST_SLOW)
      add_one("${name}" "${suite}.${case}" "${skip_alone} COST 1000")
    elseif("${suite}.${case}" IN_LIST TEST_ALONE OR TEST_GROUP LESS_EQUAL 1)
      add_one("${name}" "${suite}.${case}" "${skip_alone}")
    else()
      list(APPEND grouped "${suite}.${case}")
      list(APPEND grouped_suites "${suite}")
    endif()
  endforeach()
endforeach()

# The grouped cases in the listing's order, across suites, in the fewest
# groups of at most TEST_GROUP cases, their sizes within one of each other.
# A group is named <prefix>#<k>:<its suites, comma-separated>.
list(LENGTH grouped n)
if(n GREATER 0)
  math(EXPR groups "(${n} + ${TEST_GROUP} - 1) / ${TEST_GROUP}")
  set(start 0)
  foreach(g RANGE 1 ${groups})
    math(EXPR size "(${n} - ${start}) / (${groups} - ${g} + 1)")
    list(SUBLIST grouped ${start} ${size} members)
    list(SUBLIST grouped_suites ${start} ${size} member_suites)
    list(REMOVE_DUPLICATES member_suites)
    list(JOIN members ":" filter)
    list(JOIN member_suites "," shown)
    add_one("${TEST_PREFIX}#${g}:${shown}" "${filter}")
    math(EXPR start "${start} + ${size}")
  endforeach()
endif()

file(WRITE "${TEST_FILE}" "${script}")
