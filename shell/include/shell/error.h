// Errors are values: every fallible shell operation returns Result or Status.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace shell {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace shell
