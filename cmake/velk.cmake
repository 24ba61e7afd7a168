# velk_fuzz_coverage(<target>): in the fuzz build, the target's objects carry
# libFuzzer's coverage hooks (the code a fuzz target runs, whose coverage
# steers the fuzzer).
function(velk_fuzz_coverage target)
  if(VELK_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# velk_library(NAME <short> DEPS <targets...> [PRIVATE_DEPS <targets...>] [BATCHED])
#
# One library per folder under libs/: public headers in include/velk/<short>/,
# sources in src/ (one sub-folder per subsystem where the library has several,
# its public headers in the same sub-folder under include/), unit tests in
# tests/ (in the sub-folder named like the folder of the code they test). The
# library target is velk-<short> with the alias velk::<short>; its tests build
# into one executable velk-<short>-tests whose cases are labelled "unit".
function(velk_library)
  cmake_parse_arguments(ARG "BATCHED" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(target velk-${ARG_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC)
  add_library(velk::${ARG_NAME} ALIAS ${target})
  velk_source_batches(${target} ${CMAKE_CURRENT_SOURCE_DIR}/src ${sources})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  velk_fuzz_coverage(${target})
  if(ARG_BATCHED)
    set(batched BATCHED)
  endif()
  velk_tests(NAME ${ARG_NAME} DEPS ${target} ${ARG_TEST_DEPS} ${batched})
endfunction()

# A library's sources are compiled in batches, as a test program's case files
# are (below): up to VELK_LIBRARY_BATCH files of one source folder, which share
# most of their headers, are included into one generated file by their path
# under the source folder (on the library's include path), so the headers are
# parsed once and the cache still hits across checkouts. Editing one source
# recompiles its batch. A source that cannot share its translation unit (a
# file-level #define, compile definitions of its own) is marked
# SKIP_UNITY_BUILD_INCLUSION before its target is made and compiles alone.
# Helpers in the anonymous namespace of the files of one folder have distinct
# names; one that several files need lives in a header of the folder.
# 16 to a batch in the g++ build: g++ spends most of a batch's time on the
# shared headers, so a folder of 9 to 14 sources compiles in about two thirds
# of the CPU time of its two batches of 8, and an edited source recompiles a
# few seconds longer. The clang sanitizer build keeps 8 (its preset): its time
# goes to optimising and instrumenting each function, so a batch of 16 costs
# about what two of 8 do, and an edited source would recompile twice as long.
set(VELK_LIBRARY_BATCH 16 CACHE STRING "Sources of one folder compiled together in a library (1: each alone)")

# velk_source_batches(<target> <source folder> <sources...>)
# Adds the sources to the target, in batches of their folder where they may.
function(velk_source_batches target dir)
  set(batched)
  set(alone)
  foreach(file IN LISTS ARGN)
    get_source_file_property(skip ${file} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      list(APPEND alone ${file})
    else()
      list(APPEND batched ${file})
    endif()
  endforeach()
  if(VELK_LIBRARY_BATCH GREATER 1 AND batched)
    # velk_test_batches reads the size from VELK_TEST_BATCH; this function's
    # scope holds the library's.
    set(VELK_TEST_BATCH ${VELK_LIBRARY_BATCH})
    velk_test_batches(batches ${target} ${dir} ${batched})
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
    # g++ takes an included source for a header and warns of its own types
    # holding types of its anonymous namespace, which is what a source does.
    set_source_files_properties(${batches} PROPERTIES
      COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_sources(${target} PRIVATE ${batches} ${batched} ${alone})
  else()
    target_sources(${target} PRIVATE ${batched} ${alone})
  endif()
endfunction()

# A test program spends most of its compile time parsing the same headers once
# per case file, so its case files are compiled in batches: up to
# VELK_TEST_BATCH files of one folder (which share their fixtures and headers)
# are included into one generated file. The generated file names each case
# file by its path under the test folder, which is on the include path, so the
# compile lines and the preprocessed text hold no absolute path and the
# compiler cache hits across checkouts. 1 compiles every case file on its own.
# A test program opts in with BATCHED once its case files compile together: a
# case file whose helpers share a name with another file's of its folder (or
# with a library name, such as a constant `Player`) keeps them in a namespace
# named after the file instead of the shared anonymous one.
set(VELK_TEST_BATCH 8 CACHE STRING "Case files of one folder compiled together in a test program")

set(VELK_TEST_DEBUG_INFO -g1 CACHE STRING
  "Debug information of the test programs' own files (-g for the debugger's locals; empty: the build type's)")
# The case files are compiled without optimisation: the code under test is in
# the libraries, which keep the build type's; the case files' own code (set-up,
# expectations) gains little from the optimiser, which spends half of their
# compile time under the sanitizers and a third in the normal build.
set(VELK_TEST_OPTIMIZATION -O0 CACHE STRING
  "Optimisation of the test programs' own files (empty: the build type's)")

# velk_test_batches(<out var> <exe> <test folder> <case files...>)
# Writes <build dir>/<exe>.batch/<folder>_<n>.cpp (only when its text changes)
# and returns their paths.
function(velk_test_batches out exe dir)
  set(folders)
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel ${dir} ${file})
    get_filename_component(sub "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "f_${sub}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(${key})
    endif()
    list(APPEND ${key} ${rel})
  endforeach()
  set(batches)
  foreach(key IN LISTS folders)
    list(SORT ${key})
    list(LENGTH ${key} count)
    # Batches of a folder are of even size: 9 files in batches of 8 become 5 and 4.
    math(EXPR size "(${count} + ${VELK_TEST_BATCH} - 1) / ${VELK_TEST_BATCH}")
    math(EXPR size "(${count} + ${size} - 1) / ${size}")
    set(first 0)
    while(first LESS count)
      set(text "// Generated by velk_test_batches; do not edit.\n")
      math(EXPR last "${first} + ${size} - 1")
      if(last GREATER_EQUAL count)
        math(EXPR last "${count} - 1")
      endif()
      foreach(i RANGE ${first} ${last})
        list(GET ${key} ${i} rel)
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${exe}.batch/${key}_${first}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
      list(APPEND batches ${batch})
      math(EXPR first "${last} + 1")
    endwhile()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# The cases of each test program that take far longer than the others (from
# the per-case times of full runs on two cores: in the normal build the gpu,
# window and end-to-end cases above 2.5 s, the longest 17 s, where most take
# under a second; in the sanitizer build the unit cases above 2 s in a run
# whose fixture cache was already filled, where most take under half a
# second). They are started first (COST), so that a parallel run does not end
# waiting on one of them; ctest orders the rest by the times of the previous
# run. A unit case listed here runs in a process of its own, out of its
# suite's groups.
set(VELK_SLOW_CASES_velk-core-tests
  FmathRsqrt.KeysKeepTheFixedRowsAndEveryKeyMeetsTheErrorBound ReplayDeterminism.APlaybackRetracesTheRecordedStage
  OverlayEndToEnd.DialogueCardStageClearAndPause BusyStageOutput.DrawLogAndTraceStayAsTheyWere
  StoryDigest.TheShortestTeamRunRetracesItsRecordedTrace)
# The whole games: each plays a run and its replay.
set(VELK_SLOW_CASES_velk-core-story-tests
  Teams/TeamRun.PlaysEveryStageIntoItsGoodEndingAndTheStaffRollAndSaves/Team0
  Teams/TeamRun.PlaysEveryStageIntoItsGoodEndingAndTheStaffRollAndSaves/Team1
  Teams/TeamRun.PlaysEveryStageIntoItsGoodEndingAndTheStaffRollAndSaves/Team2
  Teams/TeamRun.PlaysEveryStageIntoItsGoodEndingAndTheStaffRollAndSaves/Team3
  Route6B.AfterA6AClearTheNextRunTakes6BItsEndingAndOpensTheExtraStage
  SoloRun.AContinueTravelsWithTheRunAndKeepsItOffTheClearWords
  BadEnding.AGameOverOn6BEndsTheRunInTheTeamsBadEnding)
set(VELK_SLOW_CASES_velk-program-tests
  PackMount.FolderPacksTakeRegularFilesOnlyWithinTheLimits PackMount.ZipPacks)
set(VELK_SLOW_CASES_velk-sorpatcher-tests StackTest.AtMostFiveThousandFiles)
set(VELK_SLOW_CASES_velk-testing-tests SyntheticGameFolder.TwoRunsWriteTheSameSmallFolderWithTheSongsTheGamePlays)
set(VELK_SLOW_CASES_velk-program-gpu-tests
  WorkerTest.TwoStagesInOneVideo WorkerTest.WhatEndsAnExportBeforeItsFrames WorkerTest.OverlaysChangeOnlyThePixelsTheyDraw
  WorkerTest.AReplayThatNeverComesIntoPlayDidNotStart)
set(VELK_SLOW_CASES_velk-program-window-tests
  DemoFolderWindow.EachScreenShowsWhatAPersonLooksFor ProgramWindow.AShotIsOfItsFrameWhileFramesRunTogether
  StatsWindow.AStoryGameStartedByKeysAndClosedByTheWindowIsOneRunEndedByQuit
  LauncherWindow.ACrashReportKeepsTheLauncherUpWithTheLauncherSwitchedOff
  PortMenuWindow.F1ShowsThePanelKeysSaveASettingAndAClickResumes)
set(VELK_SLOW_CASES_velk-crash-tests
  KillTest.ScoreFileAndReplayOfASession KillTest.ATranslationPackInstall KillTest.ASavesImport KillTest.StatsAppends)

# Cases that need a process of their own in a program whose cases otherwise
# share processes.
set(VELK_ALONE_CASES_velk-program-qml-foreign-tests
  QtMenuGlobalsWithoutPlatform.TheWindowAdapterFailsEveryTimeAndNothingIsKept)

# A process start is costly beside most unit cases, so a unit program's cases
# run in groups of up to this many cases, in the listing's order across its
# suites. Against one suite per group of up to 8 (572 processes in the
# sanitizer build's unit tests), groups of 16 (155 processes) took the
# sanitizer stage from about 174 to 123 CPU-s (medians of four runs each on
# two cores); one group a program (72 processes, 114 CPU-s) saves little more
# and leaves one long process per program at the end of a parallel run.
set(VELK_TEST_GROUP_SIZE 16 CACHE STRING "Unit cases run in one process (1: each alone)")
include(${CMAKE_CURRENT_LIST_DIR}/velk_test_discovery.cmake)

# velk_tests(NAME <short> DEPS <targets...> [LABEL <label>] [DIR <folder>] [BATCHED] [ALONE] [GROUPED])
# Builds every *_test.cpp of the folder (default tests/) and its sub-folders into
# velk-<short>-tests. A unit program's cases share processes (VELK_TEST_GROUP_SIZE)
# unless ALONE is given; other labels run each case alone unless GROUPED is
# given (cases that share one platform per process, such as Qt's). The program's cases
# in VELK_SLOW_CASES_<program> run alone with a high COST, so ctest starts them
# first; those in VELK_ALONE_CASES_<program> run alone.
function(velk_tests)
  cmake_parse_arguments(ARG "BATCHED;ALONE;GROUPED" "NAME;LABEL;DIR;WRAPPER" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  set(exe velk-${ARG_NAME}-tests)
  if(ARG_BATCHED AND VELK_TEST_BATCH GREATER 1)
    velk_test_batches(batches ${exe} ${ARG_DIR} ${tests})
    add_executable(${exe} ${batches} ${tests})
    set_source_files_properties(${tests} PROPERTIES HEADER_FILE_ONLY ON)
  else()
    add_executable(${exe} ${tests})
  endif()
  target_include_directories(${exe} PRIVATE ${ARG_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # The case files' own debug information: line tables (file and line of a
  # failed expectation, a sanitizer's stack, a debugger's backtrace) by default;
  # the libraries they test keep the build type's full debug information.
  if(VELK_TEST_DEBUG_INFO AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
    target_compile_options(${exe} PRIVATE ${VELK_TEST_DEBUG_INFO})
  endif()
  if(VELK_TEST_OPTIMIZATION)
    target_compile_options(${exe} PRIVATE ${VELK_TEST_OPTIMIZATION})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_WRAPPER)
    # Each test (and the listing) runs through the wrapper, such as the
    # script that gives it an X server of its own.
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  # One LABELS pair per label: the tests' properties are written out as a flat
  # list, so a list value would lose all but its first item (ctest adds the
  # labels of every LABELS pair).
  set(props LABELS ${ARG_LABEL})
  if(VELK_SANITIZE)
    list(APPEND props LABELS sanitize)
  endif()
  # Fixture results the cases of a program share between their processes
  # (velk/testing/fixture_cache.hpp).
  list(APPEND props ENVIRONMENT VELK_TEST_CACHE=${PROJECT_BINARY_DIR}/test-cache)
  # Unit cases run VELK_TEST_GROUP_SIZE to a process, as do those of a GROUPED
  # program; the other kinds (a window, a device, a platform or a built program
  # per case) one each.
  set(group 1)
  if((ARG_LABEL STREQUAL "unit" AND NOT ARG_ALONE) OR ARG_GROUPED)
    set(group ${VELK_TEST_GROUP_SIZE})
  endif()
  velk_discover_tests(${exe} GROUP ${group} PROPERTIES ${props}
    SLOW ${VELK_SLOW_CASES_${exe}} ALONE ${VELK_ALONE_CASES_${exe}})
endfunction()
