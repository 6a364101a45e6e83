#include "domain/traffic/status.h"

#include <gtest/gtest.h>

namespace dravo::traffic {
namespace {

TEST(ReasonPhraseTest, StandardPhrasesElseTheCode) {
  struct {
    int status;
    const char* phrase;
  } cases[] = {
      {100, "Continue"},        {200, "OK"},
      {304, "Not Modified"},    {413, "Payload Too Large"},
      {418, "status code 418"}, {599, "Network Connect Timeout Error"},
      {0, "status code 0"},     {1000, "status code 1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonPhrase(c.status), c.phrase) << c.status;
}

TEST(ReasonPhraseTest, OneTableForStatusLinesAndViews) {
  EXPECT_EQ(StandardReasonPhrase(413), "Payload Too Large");
  EXPECT_EQ(StandardReasonPhrase(418), "I'm a teapot");
  EXPECT_EQ(StandardReasonPhrase(425), "Too Early");
  EXPECT_EQ(ReasonPhrase(425), "status code 425");
  EXPECT_EQ(StandardReasonPhrase(299), "");
  EXPECT_EQ(StandardReasonPhrase(599), "Network Connect Timeout Error");
  EXPECT_EQ(RegisteredReasonPhrase(599), "");
  EXPECT_EQ(RegisteredReasonPhrase(418), "I'm a teapot");
}

}  // namespace
}  // namespace dravo::traffic
