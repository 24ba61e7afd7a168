# The test velk_unit.builds_what_the_unit_tests_run: every program of this
# build that a test of the unit label runs (as its command or an argument of
# it) is one that the target velk-unit builds, so that scripts/test.sh
# --quick, which builds velk-unit and runs the unit label, never runs a stale
# or missing program.
#
#   cmake -D CTEST=<ctest> -D BUILD_DIR=<build folder> -D UNIT=<file>
#         -D ALL=<file> -P velk_unit_check.cmake
#
# UNIT lists the files of velk-unit's programs, ALL those of every program
# of the build, one a line.
cmake_minimum_required(VERSION 3.25)
foreach(var CTEST BUILD_DIR UNIT ALL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "velk_unit_check: ${var} is not set")
  endif()
endforeach()
file(STRINGS ${UNIT} unit_programs)
file(STRINGS ${ALL} all_programs)
# The listing runs in a folder of its own that names the build folder: ctest
# writes its log (Testing/Temporary/LastTest.log) where it runs, and the
# build folder's is that of the ctest run this test is part of, which
# scripts/test.sh counts the cases from.
set(work ${BUILD_DIR}/velk-unit-check)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/CTestTestfile.cmake "subdirs(\"${BUILD_DIR}\")\n")
execute_process(COMMAND ${CTEST} --show-only=json-v1 -L unit
  WORKING_DIRECTORY ${work} OUTPUT_VARIABLE json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status})")
endif()
string(JSON count LENGTH "${json}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "no test of the unit label is registered")
endif()
# A program named anywhere in a unit test (its command, an argument) is
# quoted whole in the listing; the tests are looked through one by one only
# to name those that run a program left out.
set(left_out)
set(named 0)
foreach(program IN LISTS all_programs)
  string(FIND "${json}" "\"${program}\"" at)
  if(at GREATER_EQUAL 0)
    math(EXPR named "${named} + 1")
    if(NOT program IN_LIST unit_programs)
      list(APPEND left_out ${program})
    endif()
  endif()
endforeach()
if(named EQUAL 0)
  message(FATAL_ERROR "no test of the unit label runs a program of this build")
endif()
# ctest lists a test without its command when the program is not there (one
# of another folder that velk-unit left unbuilt).
string(REGEX REPLACE "\"command\"[ \t\r\n]*:[ \t\r\n]*\\[" "@command@" marked "${json}")
string(REGEX MATCHALL "@command@" commands "${marked}")
list(LENGTH commands with_command)
if(left_out OR with_command LESS count)
  string(JSON tests GET "${json}" tests)
  math(EXPR last "${count} - 1")
  set(lines)
  foreach(i RANGE ${last})
    string(JSON test GET "${tests}" ${i})
    string(JSON name GET "${test}" name)
    string(JSON argc ERROR_VARIABLE no_command LENGTH "${test}" command)
    if(no_command)
      list(APPEND lines "${name}: its program is not built")
    endif()
    foreach(program IN LISTS left_out)
      string(FIND "${test}" "\"${program}\"" at)
      if(at GREATER_EQUAL 0)
        list(APPEND lines "${name}: ${program}")
      endif()
    endforeach()
  endforeach()
  list(JOIN lines "\n  " text)
  message(FATAL_ERROR "tests of the unit label run programs that velk-unit does not build:\n  ${text}")
endif()
message(STATUS "${count} unit tests name ${named} programs, all built by velk-unit")
