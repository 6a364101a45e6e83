#include "fetch/page.h"

#include <gtest/gtest.h>

namespace dravo::fetch {
namespace {

TEST(PageTest, PagesByTypeOrByTheirFirstBytes) {
  struct Case {
    const char* type;
    std::string body;
    bool page;
  };
  const Case cases[] = {
      {"text/html", "{}", true},
      {"Text/HTML; charset=utf-8", "{}", true},
      {"application/xhtml+xml", "", true},
      {"text/plain", "\xEF\xBB\xBF\n<!DOCTYPE HTML>", true},
      {"", " \t\r\n<html lang=en>", true},
      {"application/json", "<!doctype html>", true},
      {"application/json", "{\"openapi\": \"3.0.0\"}", false},
      {"application/yaml", "openapi: 3.0.0\n# <html>", false},
      {"text/plain", std::string(600, ' ') + "<html>", false},  // beyond the first 512 bytes
      {"text/htmlx", "{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPage(c.type, c.body), c.page) << c.type << " " << c.body;
}

TEST(PageTest, NamesFromTheLastSegmentOfThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.test/specs/petstore.yaml", "petstore.yaml"},
      {"https://a.test/specs/v1/", "v1"},
      {"https://a.test/my%20api.json?x=1", "my api.json"},
      {"https://a.test", ""},
      {"https://a.test/", ""},
      {"https://a.test///", ""},
      {"https://a.test/.", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(NameFromURL(url), name) << url;
}

}  // namespace
}  // namespace dravo::fetch
