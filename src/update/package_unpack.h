// Unpacks the update package (a gzip-compressed tar archive whose entries
// lie under one top folder) into a folder, dropping each entry's first path
// component.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"

namespace velto_desk {

// Nothing is ever written outside destination: entries whose path is
// absolute or has a ".." component are skipped; links that point outside,
// anything that would be written through a link, hard links to paths that
// are not earlier entries, and device, FIFO and socket entries fail the
// unpacking. Regular files, folders, symbolic and hard links are written with
// their modification times and nine permission bits; owners and extended
// attributes are not applied. destination must exist.
shell::Status unpack_package(std::span<const std::uint8_t> package,
                             const std::filesystem::path& destination);

// Where an entry named path lands below the destination: its components
// without the top folder, "." and empty ones dropped. Empty for an entry the
// unpacker skips (an absolute path, a ".." component, the top folder
// itself), so whoever judges a package sees it as unpack_package will.
std::vector<std::string> package_entry_components(std::string_view path);

}  // namespace velto_desk
