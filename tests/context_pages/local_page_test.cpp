/*
 * Checks the embedded pages: the index page must match byte for byte, be found with or without a
 * leading slash, and have no content-security-policy hashes, while other paths yield nothing.
 */
#include <gtest/gtest.h>

#include "embedded_pages.h"

namespace {

constexpr std::string_view EXPECTED_PAGE =
    "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Velto Desk</title>"
    "</head><body></body></html>\n";

TEST(LocalPage, DecodesToTheExactPage) {
  auto pages = velto_desk::embedded_pages();
  auto page = pages->get("/index.html");
  ASSERT_TRUE(page.has_value());
  // The size counts the final newline: 111 bytes of markup plus one.
  EXPECT_EQ(page->size(), 112u);
  EXPECT_EQ(*page, EXPECTED_PAGE);
}

TEST(LocalPage, PathWithoutLeadingSlashIsTheSamePage) {
  auto pages = velto_desk::embedded_pages();
  EXPECT_EQ(pages->get("index.html"), pages->get("/index.html"));
}

TEST(LocalPage, OnlyIndexExistsAndNoHashes) {
  auto pages = velto_desk::embedded_pages();
  EXPECT_FALSE(pages->get("/index").has_value());
  EXPECT_FALSE(pages->get("/logo.png").has_value());
  EXPECT_TRUE(pages->csp_hashes("/index.html").empty());
}

}  // namespace
