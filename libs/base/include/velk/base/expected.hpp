// Result values: expected failures are values, never exceptions.
#pragma once

#include <tl/expected.hpp>

namespace velk {

// The packaged implementation of the standard's `expected`; clang 14 cannot
// compile the standard library's own against Debian's libstdc++.
template <class T, class E>
using Expected = tl::expected<T, E>;

using tl::unexpected;

// Shorthand for returning a failure: `return fail(ArchiveError::not_drva());`
template <class E>
constexpr auto fail(E&& error) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace velk
