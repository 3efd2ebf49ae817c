/*
 * Serves the local page from a Brotli stream linked into the program. A request's path is
 * normalised and compared with the one known name; a match returns a copy of the decoded text, and
 * any other path returns nothing.
 */
#include "embedded_pages.h"

#include <brotli/decode.h>

#include <cstdlib>
#include <memory>

#include "index_html_br.h"

namespace velto_desk {

namespace {

std::string brotli_decode(const unsigned char* data, std::size_t size) {
  // The library's destroy function is the deleter, so the decoder is freed on return.
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out;
  const std::uint8_t* next_in = data;
  std::size_t available_in = size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass offers an empty 4096-byte buffer while the decoder advances the input position
  // itself. A page of 10000 bytes arrives as 4096, 4096 and 1808. Truncated input asks for more
  // input, which also ends the loop and counts as failure.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[4096];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // The stream is part of the program; a broken one is a build fault.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) std::abort();
  return out;
}

// Pages are stored compressed and decoded once, on first use.
class EmbeddedPages : public shell::PageProvider {
 public:
  std::optional<std::string> get(std::string_view path) const override {
    // "index.html" and "/index.html" name the same page; an empty path becomes "/" and finds
    // nothing.
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    if (key != "/index.html") return std::nullopt;
    // A function-local static is initialised once even when several threads ask at the same time.
    static const std::string page =
        brotli_decode(velto_embedded::index_html_br, velto_embedded::index_html_br_size);
    return page;
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

std::shared_ptr<const shell::PageProvider> embedded_pages() {
  return std::make_shared<EmbeddedPages>();
}

}  // namespace velto_desk
