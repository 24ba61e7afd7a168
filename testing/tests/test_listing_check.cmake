# Checks the ctest file that cmake/velk_test_listing.cmake writes from a
# program's case listing, on a stand-in program that prints a fixed listing.
#   cmake -D LISTING_SCRIPT=<velk_test_listing.cmake> -D WORK=<folder> -P test_listing_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(program "${WORK}/program.sh")
# Suite Many has 10 cases, Few 4 (one slow, one alone, one disabled), Values two
# value-parameterised cases whose printed values hold brackets and a ';', One
# and Two one and two cases, DISABLED_Off a disabled suite, Last one case
# between a slow and an alone one.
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
echo "One."
echo "  Only"
echo "DISABLED_Off."
echo "  Case"
echo "Two."
echo "  First"
echo "  Second"
echo "Last."
echo "  Slow"
echo "  Plain"
echo "  Alone"
]==])
file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The listing's cases in its order, and those that must run alone.
set(all_cases Many.Case0 Many.Case1 Many.Case2 Many.Case3 Many.Case4 Many.Case5 Many.Case6 Many.Case7
  Many.Case8 Many.Case9 Few.Slow Few.Alone Few.Plain Few.DISABLED_Off Values/Table.Reads/0
  Values/Table.Reads/1 One.Only DISABLED_Off.Case Two.First Two.Second Last.Slow Last.Plain Last.Alone)
set(slow_cases Few.Slow Last.Slow)
set(alone_cases Few.Alone Last.Alone)
set(disabled_cases Few.DISABLED_Off DISABLED_Off.Case)
set(ordinary_cases ${all_cases})
list(REMOVE_ITEM ordinary_cases ${slow_cases} ${alone_cases} ${disabled_cases})

# run_listing(<group> <slow> <alone> <result var>): writes the ctest file.
function(run_listing group slow alone result)
  file(WRITE "${WORK}/settings.cmake"
    "set(TEST_EMULATOR [==[/bin/sh]==])\n"
    "set(TEST_PREFIX [==[prog]==])\n"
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

# The written file's commands, collected instead of registered: tests is how
# many, name_<i>, filter_<i> and props_<i> the i-th test's in the file's order
# (from 1). (Not a list of names: a printed value's brackets break one.)
set(tests 0)
function(add_test name)
  set(args "${ARGN}")
  list(GET args 0 emulator)
  list(GET args 2 filter)
  if(NOT emulator STREQUAL "/bin/sh" OR NOT filter MATCHES "^--gtest_filter=")
    message(FATAL_ERROR "${name}: command ${ARGN}")
  endif()
  string(REGEX REPLACE "^--gtest_filter=" "" filter "${filter}")
  math(EXPR i "${tests} + 1")
  set(tests ${i} PARENT_SCOPE)
  set(name_${i} "${name}" PARENT_SCOPE)
  set(filter_${i} "${filter}" PARENT_SCOPE)
endfunction()
function(set_tests_properties name)
  if(NOT name STREQUAL name_${tests})
    message(FATAL_ERROR "properties of ${name} after the command of ${name_${tests}}")
  endif()
  set(props_${tests} "${ARGN}" PARENT_SCOPE)
endfunction()
# read_tests(): includes the written file, its tests replacing those read before.
macro(read_tests)
  set(tests 0)
  include("${WORK}/tests.cmake")
endmacro()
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
# has_shared(<i>): the i-th test's properties end with the shared ones.
function(has_shared i)
  string(FIND "${props_${i}}" "${shared}" at REVERSE)
  string(LENGTH "${props_${i}}" length)
  string(LENGTH "${shared}" tail)
  math(EXPR end "${length} - ${tail}")
  check(at GREATER_EQUAL 0 AND at EQUAL end "${name_${i}}'s properties: ${props_${i}}")
endfunction()
# find_test(<name> <out var>): the index of the test of that name, or an error.
function(find_test name out)
  set(at 0)
  foreach(i RANGE 1 ${tests})
    if(name_${i} STREQUAL name)
      set(at ${i})
    endif()
  endforeach()
  check(at GREATER 0 "no test ${name}")
  set(${out} ${at} PARENT_SCOPE)
endfunction()

# check_packing(<group>): writes the ctest file for groups of at most <group>
# cases, with the slow and alone cases above, and checks every rule of it:
# - every case runs in exactly one test;
# - the slow, alone and disabled cases (all cases when <group> is 1) run in a
#   test of their own named by their case, before every group, with their
#   properties (slow: COST 1000, started first; alone and slow: skipped when
#   gtest skips them; disabled: DISABLED);
# - the other cases run in groups prog#1, prog#2, ... in the listing's order,
#   as few as groups of at most <group> cases allow, their sizes within one of
#   each other, each named by its suites in order and passing or failing by
#   its status alone.
function(check_packing group)
  run_listing(${group} "${slow_cases}" "${alone_cases}" status)
  check(status EQUAL 0 "groups of ${group}: the listing failed: ${errors}")
  read_tests()
  set(ran "")
  set(packed "")
  set(sizes "")
  set(seen_group FALSE)
  set(k 0)
  foreach(i RANGE 1 ${tests})
    set(name "${name_${i}}")
    has_shared(${i})
    string(REPLACE ":" ";" cases "${filter_${i}}")
    list(APPEND ran ${cases})
    list(LENGTH cases size)
    if(name MATCHES "^prog#([0-9]+):(.*)$")
      set(seen_group TRUE)
      set(number "${CMAKE_MATCH_1}")
      string(REPLACE "," ";" shown "${CMAKE_MATCH_2}")
      math(EXPR k "${k} + 1")
      check(group GREATER 1 "groups of ${group}: ${name} is a group")
      check(number EQUAL k "groups of ${group}: group ${name} where #${k} was due")
      check(size GREATER 0 AND size LESS_EQUAL group "groups of ${group}: ${name} runs ${size} cases")
      set(suites "")
      foreach(case IN LISTS cases)
        string(REGEX REPLACE "\\.[^.]*$" "" suite "${case}")
        list(APPEND suites "${suite}")
      endforeach()
      list(REMOVE_DUPLICATES suites)
      check(shown STREQUAL suites "groups of ${group}: ${name} runs cases of ${suites}")
      check(NOT props_${i} MATCHES "SKIP_REGULAR_EXPRESSION|COST|DISABLED" "${name}'s properties: ${props_${i}}")
      list(APPEND packed ${cases})
      list(APPEND sizes ${size})
    else()
      check(NOT seen_group "groups of ${group}: ${name} after a group")
      check(size EQUAL 1 "groups of ${group}: ${name} runs ${filter_${i}}")
      check("${filter_${i}}" IN_LIST all_cases "groups of ${group}: ${name} runs ${filter_${i}}")
      # Named as its case (the parameterised ones by their value, below).
      if(NOT name MATCHES "^Values/")
        check(name STREQUAL filter_${i} "groups of ${group}: ${name} runs ${filter_${i}}")
      endif()
      set(case "${filter_${i}}")
      if(case IN_LIST slow_cases)
        check(props_${i} MATCHES "SKIP_REGULAR_EXPRESSION" AND props_${i} MATCHES "COST.1000" "${name}'s properties: ${props_${i}}")
      elseif(case IN_LIST disabled_cases)
        check(props_${i} MATCHES "DISABLED.TRUE" "${name}'s properties: ${props_${i}}")
      else()
        check(props_${i} MATCHES "SKIP_REGULAR_EXPRESSION" AND NOT props_${i} MATCHES "COST|DISABLED" "${name}'s properties: ${props_${i}}")
        check(case IN_LIST alone_cases OR group LESS_EQUAL 1 "groups of ${group}: ${case} runs alone")
      endif()
    endif()
  endforeach()
  list(SORT ran)
  set(expected ${all_cases})
  list(SORT expected)
  check(ran STREQUAL expected "groups of ${group}: cases run: ${ran}")
  if(group GREATER 1)
    check(packed STREQUAL ordinary_cases "groups of ${group}: the groups run ${packed}")
    list(LENGTH ordinary_cases n)
    math(EXPR fewest "(${n} + ${group} - 1) / ${group}")
    check(k EQUAL fewest "groups of ${group}: ${k} groups, not ${fewest}")
    list(SORT sizes COMPARE NATURAL)
    list(GET sizes 0 smallest)
    list(GET sizes -1 largest)
    math(EXPR spread "${largest} - ${smallest}")
    check(spread LESS_EQUAL 1 "groups of ${group}: group sizes ${sizes}")
  else()
    check(k EQUAL 0 "one case a test: ${k} groups")
  endif()
endfunction()

# (17 grouped cases: 17 and more make one group, 16 two.)
foreach(group 1 2 3 4 5 8 13 16 17 100)
  check_packing(${group})
endforeach()

# Groups of 4: the 17 grouped cases in 5 groups of 3 or 4, across suites.
run_listing(4 "${slow_cases}" "${alone_cases}" status)
read_tests()
set(table
  "prog#1:Many|Many.Case0:Many.Case1:Many.Case2"
  "prog#2:Many|Many.Case3:Many.Case4:Many.Case5"
  "prog#3:Many|Many.Case6:Many.Case7:Many.Case8"
  "prog#4:Many,Few,Values/Table|Many.Case9:Few.Plain:Values/Table.Reads/0:Values/Table.Reads/1"
  "prog#5:One,Two,Last|One.Only:Two.First:Two.Second:Last.Plain")
foreach(row IN LISTS table)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 filter)
  find_test("${name}" i)
  check("${filter_${i}}" STREQUAL "${filter}" "${name} runs ${filter_${i}}, not ${filter}")
endforeach()

# One case a process: each named by its case, a parameterised one by its
# printed value with its brackets and ';'.
run_listing(1 "" "" status)
check(status EQUAL 0 "the listing failed: ${errors}")
read_tests()
list(LENGTH all_cases want_count)
check(tests EQUAL want_count "${tests} tests")
find_test("Many.Case9" i)
find_test("Values/Table.Reads/[1; 2]" i)
check("${filter_${i}}" STREQUAL "Values/Table.Reads/0" "the value [1; 2] runs ${filter_${i}}")
find_test("Values/Table.Reads/x]=]y" i)
check("${filter_${i}}" STREQUAL "Values/Table.Reads/1" "the value x]=]y runs ${filter_${i}}")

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
