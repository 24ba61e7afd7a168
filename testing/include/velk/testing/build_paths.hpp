// Where this build's source tree is and where it wrote the program. CMake
// writes them into a generated source of velk-testing, so that no test's
// compile line carries an absolute path and a clone in another folder still
// hits the compiler cache for every test file.
#pragma once

namespace velk::testing {

// The root of the source tree the build was configured from.
const char* source_dir();

// The root of the build folder.
const char* build_dir();

// The built program `velk`, or "" in a build that has none.
const char* program_path();

}  // namespace velk::testing
