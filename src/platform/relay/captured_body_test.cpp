/*
 * Tests the capture of a request body, the early peek at it and the limit on header bytes. An
 * in-memory source hands out its bytes in pieces and counts them, so a test can tell what was
 * taken from the client apart from what was captured or delivered. The cases build the reader
 * chain by hand, drain it as a transport would and compare both ends.
 */
#include "platform/relay/captured_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/relay/errors.h"
#include "platform/relay/header_budget.h"

namespace dravo::relay {
namespace {

using namespace std::chrono_literals;

// A client's body arriving in pieces; counts what was read from it.
class ClientBody : public capture::Reader {
 public:
  explicit ClientBody(std::string bytes, std::size_t piece = 10'000)
      : bytes_(std::move(bytes)), piece_(piece) {}
  capture::ReadResult Read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - pos_});
    std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    // The end comes with the last bytes, not in a later empty read. Reading again gives zero bytes
    // and the end once more, which a replayed body needs when the peek has already taken
    // everything.
    return {n, pos_ == bytes_.size(), std::nullopt};
  }
  std::size_t consumed() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// Bytes that come with an error or the end are appended before returning. With a 7,000-byte
// buffer, a 50,000-byte body takes eight reads, the last one of 1,000.
std::string Drain(capture::Reader& r, std::optional<l10n::Error>* error = nullptr) {
  std::string out, buf(7000, '\0');
  while (true) {
    capture::ReadResult got = r.Read(std::span<char>(buf.data(), buf.size()));
    out.append(buf.data(), got.size);
    if (got.error && error) *error = got.error;
    if (got.error || got.end) return out;
  }
}

std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  // Digits that follow the position make a lost or doubled stretch visible, unless its length is a
  // multiple of ten.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

std::shared_ptr<capture::Body> Capture() {
  // The inline limit of 1,048,576 bytes is above the largest body used here, 300,000, so recorded
  // bytes can be compared whole.
  return std::make_shared<capture::Body>(capture::Options{.inline_limit = 1 << 20});
}

TEST(CapturedBodyTest, SettlesAtOnceWhenTheTransportIsDone) {
  auto capture = Capture();
  auto body = std::make_shared<CapturedBody>(std::make_shared<ClientBody>(Bytes(50'000)), capture);
  std::jthread transport([body] {
    // The end must be read before Close, since Settle stops waiting on Close and then reports
    // whether the end was seen.
    Drain(*body);
    body->Close();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(body->Settle(kBodySettle));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBodySettle);
  EXPECT_EQ(capture->Size(), 50'000);
}

TEST(CapturedBodyTest, UnreadBodyIsLetGoAfterTheWait) {
  auto capture = Capture();
  auto client = std::make_shared<ClientBody>(Bytes(50'000));
  auto body = std::make_shared<CapturedBody>(client, capture);
  std::string buf(1000, '\0');
  EXPECT_EQ(body->Read(std::span<char>(buf.data(), buf.size())).size, 1000u);
  // The upstream server answered without reading the rest.
  EXPECT_FALSE(body->Settle(50ms));
  capture::ReadResult late = body->Read(std::span<char>(buf.data(), buf.size()));
  EXPECT_EQ(late.size, 0u);
  ASSERT_TRUE(late.error);
  EXPECT_TRUE(late.error->Is(kServerAlreadyResponded));
  // Still 1,000, because the refused read returned before it reached the source.
  EXPECT_EQ(client->consumed(), 1000u);
  EXPECT_EQ(capture->Size(), 1000);
  body->Close();  // closing twice is harmless
  body->Close();
}

TEST(CapturedBodyTest, PeekForTheMatcher) {
  {
    // Over the limit: nothing for the matcher, yet upstream gets every byte, captured once.
    const std::string sent = Bytes(300'000);
    auto capture = Capture();
    auto body = std::make_shared<CapturedBody>(std::make_shared<ClientBody>(sent), capture);
    std::shared_ptr<capture::Reader> request_body = body;
    auto peek = PeekBody(body, {}, request_body);
    // The peek takes 262,145 of the 300,000 bytes, one over the limit, and so shows nothing. The
    // other 37,855 are read from the client during the drain below.
    EXPECT_EQ(peek(), "");
    EXPECT_NE(request_body, body);
    EXPECT_EQ(Drain(*request_body), sent);
    EXPECT_TRUE(body->Finish());
    traffic::Body recorded = capture->Result("", "");
    EXPECT_EQ(recorded.size, 300'000);
    EXPECT_EQ(recorded.inline_bytes, sent);
  }
  {
    const std::string sent = R"({"name":"x"})";
    auto capture = Capture();
    // Pieces of 3 make the peek join four reads to collect the 12 bytes.
    auto client = std::make_shared<ClientBody>(sent, 3);
    auto body = std::make_shared<CapturedBody>(client, capture);
    std::shared_ptr<capture::Reader> request_body = body;
    // Blanks are trimmed and case is ignored, so this value still counts as identity.
    auto peek = PeekBody(body, {{"Content-Encoding", {" Identity "}}}, request_body);
    EXPECT_EQ(peek(), sent);
    EXPECT_EQ(peek(), sent);  // read once, the same bytes every time
    EXPECT_EQ(Drain(*request_body), sent);
    EXPECT_EQ(capture->Result("", "").inline_bytes, sent);
  }
  {
    // An encoded body is not read ahead at all.
    auto client = std::make_shared<ClientBody>("\x1f\x8b compressed");
    auto body = std::make_shared<CapturedBody>(client, Capture());
    std::shared_ptr<capture::Reader> request_body = body;
    auto peek = PeekBody(body, {{"content-encoding", {"gzip"}}}, request_body);
    EXPECT_EQ(peek(), "");
    EXPECT_EQ(client->consumed(), 0u);
    EXPECT_EQ(request_body, body);
  }
  {
    std::shared_ptr<capture::Reader> none;
    EXPECT_EQ(PeekBody(nullptr, {}, none)(), "");
  }
  {
    // A body that fails while it is read gives the matcher nothing.
    auto body = std::make_shared<CapturedBody>(std::make_shared<ClientBody>(Bytes(100)), Capture());
    // Finish detaches the body, so the first read of the peek returns an error.
    body->Finish();
    std::shared_ptr<capture::Reader> request_body = body;
    EXPECT_EQ(PeekBody(body, {}, request_body)(), "");
  }
}

TEST(HeaderBudgetTest, CapsTheHead) {
  // A piece of 100 could fill the whole buffer in one read, so the result of 60 comes from the
  // budget alone.
  ClientBody head(Bytes(100), 100);
  HeaderBudget budget(head, 60);
  std::string buf(100, '\0');
  EXPECT_EQ(budget.Read(std::span<char>(buf.data(), buf.size())).size, 60u);
  capture::ReadResult over = budget.Read(std::span<char>(buf.data(), buf.size()));
  ASSERT_TRUE(over.error);
  EXPECT_TRUE(over.error->Is(kRequestHeadersTooLarge));
  EXPECT_EQ(over.error->Message(), "the request headers are too large");

  ClientBody free(Bytes(100), 100);
  // A limit of -1 lets all 100 bytes through.
  HeaderBudget unlimited(free, -1);
  EXPECT_EQ(unlimited.Read(std::span<char>(buf.data(), buf.size())).size, 100u);
}

}  // namespace
}  // namespace dravo::relay
