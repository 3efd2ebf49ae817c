// The package unpacker with hostile archives. After each input nothing may
// exist outside the fresh destination folder, which sits alone in a
// private parent folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "folder_exchange.h"
#include "package_unpack.h"

namespace {

const std::filesystem::path& parent() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-unpack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto destination = parent() / "dest";
  ::mkdir(destination.c_str(), 0700);
  auto ok = velto_desk::unpack_package(std::span<const std::uint8_t>(data, size), destination);
  if (!ok && ok.error().message.empty()) __builtin_trap();
  // The parent holds the destination and nothing else.
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(parent())) {
    (void)entry;
    ++count;
  }
  if (count != 1) __builtin_trap();
  if (velto_desk::remove_tree(destination) != 0) __builtin_trap();
  return 0;
}
