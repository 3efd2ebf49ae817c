/*
 * Reports access to state that was not registered beforehand, naming the type in readable form.
 */
#include "shell/state.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "shell/thread.h"

namespace shell {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc buffer, hence std::free; on failure the raw name is used.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void panic_missing_state(const std::type_info& type) {
  panic("state() called before manage() for " + demangled_type_name(type));
}

}  // namespace shell
