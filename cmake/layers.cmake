# Include-layer checks. They read the source tree only, so they are the same
# in every build: only the normal build registers them (the sanitizer build's
# stage would run them a second time to the same result).
if(VELK_SANITIZE)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# layers.tree: every quoted include in the tree keeps to tools/layers.toml.
add_test(NAME layers.tree
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_layers.py --root ${PROJECT_SOURCE_DIR})
# layers.checker: the checker's own tests, on small trees they make themselves.
add_test(NAME layers.checker
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v check_layers_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/tests)
set_tests_properties(layers.tree layers.checker PROPERTIES LABELS "unit")
# The checker's tests start a Python process per case: among the longest
# tests, so started first.
set_tests_properties(layers.checker PROPERTIES COST 1000)
