// What an install costs before the folder exchange: the signature check of
// the package held in memory and its unpacking, measured beside
// `minisign -V` and `tar xzf` on the same package file, in the same run.
// The package is about 200 MiB of gzip-compressed tar: incompressible files
// (like binaries and images) and compressible ones (like scripts and data).
// The destination folder is VELTO_BENCH_DIR when set, else the system's
// temporary folder.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "folder_exchange.h"
#include "package_unpack.h"
#include "updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MIB = 1 << 20;

// Runs a command found through PATH and waits for it. Returns its exit status, or -1 when it could
// not be started or was ended by a signal. Taking the words by value gives argv writable strings
// that outlive the spawn.
int run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; error messages of the command still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data pointer is the FILE* given to archive_write_open(). The returned count tells libarchive
// how much was taken.
la_ssize_t write_to_file(archive*, void* data, const void* buffer, size_t size) {
  return static_cast<la_ssize_t>(std::fwrite(buffer, 1, size, static_cast<std::FILE*>(data)));
}

// Builds and signs the package on disk for the commands, then loads the same bytes into memory for
// the library calls, so both benchmarks work on identical input. It owns the temporary folder, and
// the destructor removes it with the keys and unpacked trees inside.
struct Package {
  fs::path dir;
  fs::path file;
  fs::path public_file;
  std::vector<std::uint8_t> bytes;
  std::string signature;  // base64 of the signature file
  std::string public_key;

  Package() {
    const char* base = std::getenv("VELTO_BENCH_DIR");
    std::string pattern = (fs::path(base != nullptr ? base : fs::temp_directory_path().c_str()) /
                           "velto-update-bench-XXXXXX")
                              .string();
    // mkdtemp() replaces the X characters in place, so the real path can be read from pattern only
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    file = dir / "package.tar.gz";
    public_file = dir / "update.pub";
    write_package();
    fs::path secret = dir / "update.key";
    // -W makes a key without a password, so neither this command nor the signing stops at a
    // prompt.
    if (run({"minisign", "-G", "-W", "-p", public_file, "-s", secret}) != 0) std::abort();
    // The trusted comment carries version 0.3.0, the same version BM_VerifyAndUnpack passes to the
    // check.
    if (run({"minisign", "-S", "-s", secret, "-m", file, "-x", file.string() + ".minisig", "-t",
             "version:0.3.0"}) != 0) {
      std::abort();
    }
    // Read only after signing, so bytes, signature and key all describe the finished package. The
    // signature and public key files are encoded whole, comment lines included.
    std::string text = read_file(file);
    bytes.assign(text.begin(), text.end());
    std::string sig = read_file(file.string() + ".minisig");
    signature =
        velto_desk::encode_base64(reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size());
    std::string pub = read_file(public_file);
    public_key =
        velto_desk::encode_base64(reinterpret_cast<const std::uint8_t*>(pub.data()), pub.size());
  }

  ~Package() { velto_desk::remove_tree(dir); }

  // 120 incompressible files of 1 MiB, and 2 MiB text-like files until the
  // archive holds about 200 MiB.
  void write_package() {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open(writer, out, nullptr, write_to_file, nullptr);
    // A fixed seed makes the file contents repeat from run to run, which keeps timings comparable.
    std::mt19937_64 random(42);
    // Name, type, mode and size must be set before the header is written, because a tar header
    // precedes its data and states the size.
    auto add = [&](const std::string& name, const std::string& data, int mode) {
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, name.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
      archive_entry_set_mtime(entry, 1'700'000'000, 0);
      archive_write_header(writer, entry);
      archive_write_data(writer, data.data(), data.size());
      archive_entry_free(entry);
    };
    auto add_folder = [&](const std::string& name) {
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, name.c_str());
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
      archive_write_header(writer, entry);
      archive_entry_free(entry);
    };
    add_folder("Velto Desk/");
    add_folder("Velto Desk/bin/");
    add_folder("Velto Desk/share/");
    std::string data(MIB, '\0');
    for (int i = 0; i < 120; ++i) {
      // Fills 8 bytes per draw, which fits because 1 MiB is a multiple of 8. Gzip cannot shrink
      // random bytes, so these files take about 120 MiB of the archive.
      for (std::size_t k = 0; k < data.size(); k += 8) {
        std::uint64_t v = random();
        std::memcpy(&data[k], &v, 8);
      }
      add("Velto Desk/bin/blob" + std::to_string(i), data, 0755);
    }
    const char* words[] = {"velto",     "desk",    "update", "window", "console",
                           "signature", "package", "folder", "\n",     "{",
                           "}",         "=",       "0.3.0",  "return", "function"};
    std::string text;
    // ftell() sees compressed bytes that have reached the file, so the text files fill the
    // remaining 80 MiB or so after compression. The check runs before each file, and the last one
    // may carry the archive past 200 MiB.
    for (int i = 0; std::ftell(out) < static_cast<long>(200 * MIB); ++i) {
      text.clear();
      // The size is tested before each word and number, so a file ends slightly above 2 MiB.
      while (text.size() < 2 * MIB) {
        text += words[random() % std::size(words)];
        text += ' ';
        text += std::to_string(random() % 100000);
        text += ' ';
      }
      add("Velto Desk/share/data" + std::to_string(i), text, 0644);
    }
    // Closing flushes the last compressed data through write_to_file(), so it must come before
    // fclose().
    archive_write_close(writer);
    archive_write_free(writer);
    std::fclose(out);
  }
};

// Built on the first call, which both benchmarks make before their timed loops. The static object
// is destroyed at normal exit, which deletes the folder.
Package& package() {
  static Package instance;
  return instance;
}

// Empties the destination, so no iteration unpacks over files left by the one before.
void fresh(const fs::path& dest) {
  velto_desk::remove_tree(dest);
  fs::create_directories(dest);
}

void BM_VerifyAndUnpack(benchmark::State& state) {
  Package& p = package();
  fs::path dest = p.dir / "ours";
  for (auto _ : state) {
    // Deleting the previous tree is kept out of the measured time.
    state.PauseTiming();
    fresh(dest);
    state.ResumeTiming();
    // The signature is checked before anything is unpacked. After SkipWithError() the loop has to
    // be left explicitly, hence the break.
    if (!velto_desk::verify_update_signature(p.bytes, p.signature, p.public_key,
                                             {"0.3.0", false})) {
      state.SkipWithError("verification failed");
      break;
    }
    if (!velto_desk::unpack_package(p.bytes, dest)) {
      state.SkipWithError("unpacking failed");
      break;
    }
  }
  // Throughput counts the compressed package size, not the unpacked size, in both benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
  state.counters["package_MiB"] = static_cast<double>(p.bytes.size()) / MIB;
}

void BM_MinisignAndTar(benchmark::State& state) {
  Package& p = package();
  fs::path dest = p.dir / "commands";
  for (auto _ : state) {
    state.PauseTiming();
    fresh(dest);
    state.ResumeTiming();
    // The same two steps as BM_VerifyAndUnpack, each as its own process, so process start-up is
    // part of this figure.
    if (run({"minisign", "-V", "-q", "-p", p.public_file, "-m", p.file}) != 0) {
      state.SkipWithError("minisign -V failed");
      break;
    }
    // Stripping one component drops the top folder: "Velto Desk/bin/blob0" lands as "bin/blob0" in
    // the destination.
    if (run({"tar", "xzf", p.file, "-C", dest, "--strip-components=1"}) != 0) {
      state.SkipWithError("tar xzf failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
  state.counters["package_MiB"] = static_cast<double>(p.bytes.size()) / MIB;
}

// Interleaved so both see the same page cache and write-back conditions.
BENCHMARK(BM_MinisignAndTar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3);
// Wall-clock time is needed because the work of the other benchmark happens in child processes,
// whose CPU time is not this process's own. Three repetitions of three iterations give nine timed
// installs.
BENCHMARK(BM_VerifyAndUnpack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
