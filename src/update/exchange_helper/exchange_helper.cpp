// The privileged half of an update install, run through the system's
// authorization prompt when the application folder's parent is not writable
// for the user: velto-desk-update-exchange exchange INSTALLED REPLACEMENT.
// It takes plain arguments only and runs no shell.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "folder_exchange.h"

namespace {

bool is_real_folder(const char* path) {
  struct stat st {};
  return path[0] == '/' && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "exchange") != 0 || !is_real_folder(argv[2]) ||
      !is_real_folder(argv[3])) {
    std::fputs(
        "usage: velto-desk-update-exchange exchange INSTALLED REPLACEMENT "
        "(absolute paths of two folders)\n",
        stderr);
    return velto_desk::EXCHANGE_BAD_ARGUMENTS;
  }
  return velto_desk::replace_folder_privileged(argv[2], argv[3]);
}
