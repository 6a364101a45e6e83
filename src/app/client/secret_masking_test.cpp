/*
 * Feeds hand-built exchanges, header values, bodies and captured values to the masking functions
 * and compares the results with strings in which kMask stands for the secret. Encoded spellings
 * are written out by hand, so a change to the encodings that EncodedVariants lists shows up as a
 * failed comparison. Sent builds the exchange that the MaskExchange tests then fill with secrets.
 */
#include "app/client/secret_masking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/client/body_coding.h"
#include "base/base64.h"
#include "domain/apiclient/environment.h"
#include "platform/capture/decode.h"

namespace dravo::app {
namespace {

using ::testing::ElementsAre;

const std::string kMask(apiclient::kMask);

// The path must arrive percent-encoded, since it goes through SetEscapedPath, while the query is
// stored as given. A test can so place a secret exactly as it would travel.
traffic::Exchange Sent(std::string path, std::string query) {
  traffic::Exchange e;
  e.origin = traffic::kOriginClient;
  e.state = traffic::kStateCompleted;
  traffic::URL url;
  url.scheme = "https";
  url.host = "api.test";
  url.SetEscapedPath(path);
  url.raw_query = std::move(query);
  e.request.method = "GET";
  e.request.url = url;
  e.response = traffic::Response{};
  e.response->status_code = 200;
  return e;
}

// In bytes the expected entries measure 15, 13, 13 and 9. The two of 13 are the form encoding ("+"
// for the blank) and the query encoding ("!" kept), and they stay in that order because equal
// lengths are not reordered.
TEST(EncodedVariantsTest, RequesterEncodingsLongestFirst) {
  // The requester's query encoding keeps "!" and writes "%20"; forms write "+".
  EXPECT_THAT(EncodedVariants({"ab/cd!e f"}),
              ElementsAre("ab%2Fcd%21e%20f", "ab%2Fcd%21e+f", "ab%2Fcd!e%20f", "ab/cd!e f"));
  EXPECT_THAT(EncodedVariants({"plain"}), ElementsAre("plain"));
}

TEST(MaskExchangeTest, HidesEveryFormWhereItTravels) {
  const std::vector<std::string> secrets{"ab/cd!ef", "s3cr3t 12"};
  auto e = Sent("/items/ab%2Fcd%21ef", "q=ab%2Fcd!ef&s=s3cr3t+12&t=s3cr3t%2012");
  e.request.headers = {{"Authorization", {"Bearer s3cr3t 12"}}, {"X-Plain", {"keep"}}};
  e.request.body.inline_bytes = "a=s3cr3t+12&b=ab%2Fcd%21ef";
  e.response->headers = {{"Location", {"https://x.test/?k=ab%2Fcd!ef"}}};
  e.response->trailers = {{"X-T", {"s3cr3t%2012"}}};
  e.response->body.inline_bytes = R"({"echo":"s3cr3t 12"})";
  e.failure = traffic::Failure{
      "connect", l10n::Phrase::Restore("k", {{"url", "https://h/?k=ab%2Fcd!ef"}, {"n", 42}},
                                       "failed at https://h/?k=ab%2Fcd!ef")};

  const traffic::Exchange shared = e;  // what the requester's result still holds
  traffic::Exchange masked = e;
  MaskExchange(masked, secrets);

  EXPECT_EQ(e, shared);
  EXPECT_EQ(masked.request.url->raw_query, "q=" + kMask + "&s=" + kMask + "&t=" + kMask);
  // Path() gives path and query together, so one search covers both places where "ab" could be
  // left over.
  EXPECT_EQ(masked.Path().find("ab"), std::string::npos) << masked.Path();
  EXPECT_EQ(masked.request.headers.Get("Authorization"), "Bearer " + kMask);
  EXPECT_EQ(masked.request.headers.Get("X-Plain"), "keep");
  EXPECT_EQ(masked.request.body.inline_bytes, "a=" + kMask + "&b=" + kMask);
  EXPECT_EQ(masked.response->headers.Get("Location"), "https://x.test/?k=" + kMask);
  EXPECT_EQ(masked.response->trailers.Get("X-T"), kMask);
  EXPECT_EQ(masked.response->body.inline_bytes, R"({"echo":")" + kMask + R"("})");
  EXPECT_EQ(masked.failure->stage, "connect");
  EXPECT_EQ(masked.failure->message.text(), "failed at https://h/?k=" + kMask);
  EXPECT_EQ(std::get<std::string>(masked.failure->message.args().at("url").value()),
            "https://h/?k=" + kMask);
  EXPECT_EQ(masked.failure->message.args().at("n").Plain(), "42");

  traffic::Exchange untouched = e;
  MaskExchange(untouched, {});
  EXPECT_EQ(untouched, e);
}

// What the requester makes of an address typed with the secrets substituted: blanks escaped,
// the rest as written, and a "#" starting the fragment that is never sent.
TEST(MaskExchangeTest, AddressFormsAreMaskedAndTheMaskStaysReadable) {
  // "#Secret2" never reaches the exchange, so the masker has to recognise the part before the "#",
  // here "amp&hash", as the secret. The second value travels with only its blank escaped, which is
  // none of the full encodings.
  const std::vector<std::string> secrets{"amp&hash#Secret2", "PW x/y+z@1"};
  struct Case {
    std::string path, query, want;
  } cases[] = {
      {"/ok", "k=PW%20x/y+z@1", "/ok?k=" + kMask},
      {"/ok/PW%20x/y+z@1/items", "", "/ok/" + kMask + "/items"},
      {"/ok", "k=amp&hash", "/ok?k=" + kMask},
      {"/ok", "k=amp&hash&page=2", "/ok?k=" + kMask + "&page=2"},
      {"/files/amp&hash", "page=2", "/files/" + kMask + "?page=2"},
      // A "?" of a secret in the path starts the query: a mask stands on either side.
      {"/v/ab%20cd", "ef-gh", "/v/" + kMask + "?" + kMask},
  };
  for (const auto& c : cases) {
    auto e = Sent(c.path, c.query);
    MaskExchange(e, {"amp&hash#Secret2", "PW x/y+z@1", "ab cd?ef-gh"});
    EXPECT_EQ(e.Path(), c.want) << c.path << "?" << c.query;
  }
  auto e = Sent("/ok/PW%20x/y+z@1", "");
  MaskExchange(e, secrets);
  // Both views are compared because a mask stored in one form only could come out percent-encoded
  // in the other.
  EXPECT_EQ(e.request.url->path, "/ok/" + kMask);
  EXPECT_EQ(e.request.url->EscapedPath(), "/ok/" + kMask);
}

TEST(MaskExchangeTest, PasswordOfUserInformation) {
  auto e = Sent("/", "");
  // The "@" of the password travels as "%40", so the encoded variant has to match. User name,
  // separators and port must survive.
  e.request.url->host = "me:p%40ss-word@api.test:8443";
  MaskExchange(e, {"p@ss-word"});
  EXPECT_EQ(e.request.url->host, "me:" + kMask + "@api.test:8443");
}

TEST(MaskExchangeTest, LongerSecretFirstAndShortValuesStay) {
  auto e = Sent("/", "a=token-long&b=token");
  // Were "token" replaced first, the first value would end up as the mask followed by "-long".
  MaskExchange(e, {"token-long", "token"});
  EXPECT_EQ(e.request.url->raw_query, "a=" + kMask + "&b=" + kMask);
}

// The scheme keeps its spelling, but extra blanks around the credentials go. The "*" is outside
// the Base64 alphabet, so that value cannot be decoded and is masked as plain text.
TEST(MaskHeaderValueTest, Cases) {
  const std::vector<std::string> secrets{"p4ssword"};
  const std::string creds = base::Base64Encode("user:p4ssword");
  struct Case {
    std::string value, want;
  } cases[] = {
      {"Basic " + creds, "Basic " + kMask},
      {"bAsIc  " + creds + " ", "bAsIc " + kMask},
      {"Basic " + base::Base64Encode("user:other"), "Basic " + base::Base64Encode("user:other")},
      {"Basic not*base64 p4ssword", "Basic not*base64 " + kMask},
      {"Token p4ssword", "Token " + kMask},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskHeaderValue(c.value, secrets), c.want) << c.value;
}

TEST(MaskBodyTest, CompressedInlineBodyIsDecodedMaskedAndEncodedAgain) {
  traffic::Body body;
  body.size = 77;
  body.inline_bytes = *EncodeBytes(Coding::kGzip, "{\"token\":\"s3cr3t-Value\"}");
  auto masked = MaskBody({"s3cr3t-Value"}, body, "gzip");
  // 77 is not the real length of the bytes: it shows that the size is carried over, not
  // recomputed.
  EXPECT_EQ(masked.size, 77);
  auto decoded = capture::Decode(masked.inline_bytes, "gzip", true, 1 << 20);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, "{\"token\":\"" + kMask + "\"}");
  // A body the header calls gzip but that arrived decoded is masked as it is.
  body.inline_bytes = "plain s3cr3t-Value";
  EXPECT_EQ(MaskBody({"s3cr3t-Value"}, body, "gzip").inline_bytes, "plain " + kMask);
}

TEST(CapturedSecretsTest, OwnFlagOrSecretVariableName) {
  std::vector<apiclient::Captured> results{
      {.index = 0, .variable = "token", .value = "aaaa", .status = "captured"},
      {.index = 1, .variable = "id", .value = "bbbb", .status = "captured"},
      {.index = 2, .variable = "own", .value = "cccc", .secret = true, .status = "captured"},
      {.index = 3, .variable = "token", .value = "", .secret = true, .status = "missing"},
  };
  // The blanks around the key must not prevent a match with "token". Result 0 is secret through
  // this variable and result 2 through its own flag; result 1 has neither, and result 3 has no
  // value to hide.
  std::vector<apiclient::Variable> variables{{.key = " token ", .value = "x", .secret = true}};
  auto secrets = CapturedSecrets(results, variables);
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_EQ(secrets[0].value, "aaaa");
  EXPECT_EQ(secrets[1].value, "cccc");
  EXPECT_TRUE(secrets[0].secret && secrets[0].enabled);
}

}  // namespace
}  // namespace dravo::app
