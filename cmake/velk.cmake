# velk_library(NAME <short> DEPS <targets...> [PRIVATE_DEPS <targets...>])
#
# One library per folder under libs/: public headers in include/velk/<short>/,
# sources in src/ (one sub-folder per subsystem where the library has several,
# its public headers in the same sub-folder under include/), unit tests in
# tests/ (in the sub-folder named like the folder of the code they test). The
# library target is velk-<short> with the alias velk::<short>; its tests build
# into one executable velk-<short>-tests whose cases are labelled "unit".
function(velk_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(target velk-${ARG_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  add_library(velk::${ARG_NAME} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  velk_tests(NAME ${ARG_NAME} DEPS ${target} ${ARG_TEST_DEPS})
endfunction()

# velk_tests(NAME <short> DEPS <targets...> [LABEL <label>] [DIR <folder>]
#            [LOCK <resource> LOCKED <gtest filter>])
# Builds every *_test.cpp of the folder (default tests/) and its sub-folders into
# velk-<short>-tests.
# The cases the LOCKED filter names hold the ctest resource lock LOCK, so that
# no two of them (nor any other test holding it) run at the same time.
function(velk_tests)
  cmake_parse_arguments(ARG "" "NAME;LABEL;DIR;WRAPPER;LOCK;LOCKED" "DEPS" ${ARGN})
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
  add_executable(${exe} ${tests})
  target_include_directories(${exe} PRIVATE ${ARG_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_WRAPPER)
    # Each test (and the listing) runs through the wrapper, such as the
    # script that gives it an X server of its own.
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  include(GoogleTest)
  set(labels ${ARG_LABEL})
  if(VELK_SANITIZE)
    list(APPEND labels sanitize)
  endif()
  if(ARG_LOCK AND ARG_LOCKED)
    gtest_discover_tests(${exe} TEST_FILTER "${ARG_LOCKED}"
      PROPERTIES LABELS "${labels}" RESOURCE_LOCK ${ARG_LOCK} DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${exe} TEST_FILTER "-${ARG_LOCKED}" PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${exe} PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
