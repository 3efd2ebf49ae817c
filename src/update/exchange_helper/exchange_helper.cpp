// The privileged half of an update install, run through pkexec when the
// application folder cannot be replaced with the user's own rights:
//
//   velto-desk-update-exchange install PACKAGE APP_FOLDER VERSION
//
// PACKAGE is the downloaded package (its signature text in PACKAGE.sig),
// APP_FOLDER the marked application folder to replace and VERSION the
// version the update server announced. Nothing the user's process prepared
// is trusted: the package is verified again with the key built in here. It
// takes plain arguments only and runs no shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "folder_exchange.h"
#include "privileged_install.h"
#include "velto_build_config.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "install") != 0) {
    std::fputs("usage: velto-desk-update-exchange install PACKAGE APP_FOLDER VERSION\n", stderr);
    return velto_desk::EXCHANGE_BAD_ARGUMENTS;
  }
  velto_desk::PrivilegedInstallRequest request{
      argv[2], argv[3], argv[4], velto_desk::build_config::UPDATE_PUBLIC_KEY, std::nullopt};
  // pkexec names the user who asked; the package is read with that user's
  // rights.
  if (const char* uid = std::getenv("PKEXEC_UID")) {
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(uid, &end, 10);
    if (errno != 0 || end == uid || *end != '\0' || value > 0xfffffffeul) {
      std::fputs("velto-desk-update-exchange: PKEXEC_UID is not a user id\n", stderr);
      return velto_desk::EXCHANGE_BAD_ARGUMENTS;
    }
    request.caller = static_cast<uid_t>(value);
  }
  auto result = velto_desk::install_privileged(request);
  if (!result.status) {
    std::fprintf(stderr, "velto-desk-update-exchange: %s\n", result.status.error().message.c_str());
  }
  return result.exit_code;
}
