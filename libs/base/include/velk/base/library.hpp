// Functions of a library opened at run time (dlopen), found by name.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace velk::base {

// Sets `function` to the library's function `name`; false (and `function`
// left as it was) when the library has none.
template <class F>
bool find_function(void* library, const char* name, F& function) {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
  void* found = dlsym(library, name);
  if (found == nullptr) return false;
  static_assert(sizeof(function) == sizeof(found));
  std::memcpy(&function, &found, sizeof(function));
  return true;
}

}  // namespace velk::base
