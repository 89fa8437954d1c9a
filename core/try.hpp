#pragma once
// PLYX_TRY(expression): evaluates a std::expected; on an error returns it from
// the enclosing function (converted to that function's expected type), else
// gives the value (nothing for std::expected<void, E>). A GNU statement
// expression, so it works inside larger expressions:
//   auto bytes = PLYX_TRY(readFile(path));
//   PLYX_TRY(flushFolder(folder));
// An lvalue argument is moved from.

#include <expected>
#include <utility>

#define PLYX_TRY(expression)                                                  \
  ({                                                                          \
    auto&& plyxTryResult_ = (expression);                                     \
    if (!plyxTryResult_) [[unlikely]]                                         \
      return ::std::unexpected(::std::move(plyxTryResult_).error());          \
    *::std::move(plyxTryResult_);                                             \
  })
