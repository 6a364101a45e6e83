/*
 * Checks the one-time addresses at two levels: the table and the header text by direct calls, then
 * a running bridge with curl as its client. The fixture and the bridge share one Transfers, so a
 * test offers a file directly and curl then uses the address over HTTP. The ends of transfers are
 * told on another thread, so the tests take them through an atomic counter or through Ended, which
 * locks and waits.
 */
#include "desktop/bridge/transfers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/bridge/bridge.h"

namespace dravo::bridge {
namespace {

namespace fs = std::filesystem;

TEST(AttachmentDisposition, QuotesEveryNameSafely) {
  struct Case {
    std::string name;
    std::string want;
  };
  // "отчёт" is five letters of two UTF-8 bytes each, hence ten underscores in the fallback. CR and
  // LF become one underscore each, so a name cannot begin a header line of its own.
  const Case cases[] = {
      {"report.html", "attachment; filename=\"report.html\"; filename*=UTF-8''report.html"},
      {"a \"b\".txt", "attachment; filename=\"a _b_.txt\"; filename*=UTF-8''a%20%22b%22.txt"},
      {"C:\\Users\\me\\a.txt", "attachment; filename=\"a.txt\"; filename*=UTF-8''a.txt"},
      {"отчёт.csv", "attachment; filename=\"" + std::string(10, '_') +
                        ".csv\"; filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.csv"},
      {"../../etc/passwd", "attachment; filename=\"passwd\"; filename*=UTF-8''passwd"},
      {"line\r\nSet-Cookie: x",
       "attachment; filename=\"line__Set-Cookie: x\"; "
       "filename*=UTF-8''line%0D%0ASet-Cookie%3A%20x"},
      {"", "attachment; filename=\"download\"; filename*=UTF-8''download"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttachmentDisposition(c.name), c.want) << c.name;
}

TEST(Transfers, AddressesAreRandomAndTakenOnce) {
  Transfers transfers;
  auto a = transfers.Offer(DownloadOffer{.path = "/x", .file_name = "x", .done = {}});
  auto b = transfers.Offer(DownloadOffer{.path = "/y", .file_name = "y", .done = {}});
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), kTransferPrefix.size() + 32);  // 128 bits in hex
  EXPECT_TRUE(transfers.Take(*a));
  EXPECT_FALSE(transfers.Take(*a));
  // Withdraw reports whether the offer was still there, so the second call on the same address is
  // false.
  EXPECT_TRUE(transfers.Withdraw(*b));
  EXPECT_FALSE(transfers.Withdraw(*b));
}

// curl against a running bridge: the real client of the one-time addresses.
class TransfersServed : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders; what
    // an earlier process with the same id left is removed first.
    dir_ = fs::temp_directory_path() / ("dravo-transfers-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Options options;
    // The same object as the tests offer into; with a Transfers of its own the bridge would answer
    // 404 to their addresses.
    options.transfers = transfers_;
    auto started = Bridge::Start(Binding(), std::move(options));
    ASSERT_TRUE(started) << started.error().Message();
    bridge_ = std::move(*started);
  }
  void TearDown() override {
    // The bridge goes before the folder that it serves files from and writes uploads into.
    bridge_.reset();
    fs::remove_all(dir_);
  }

  struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
  };

  // `args` go to curl after the address; with_token false leaves the token out.
  Reply Curl(const std::string& address, const std::string& args, bool with_token = true) {
    // Both files are reused by the next request, so Reply holds their contents rather than their
    // paths.
    const fs::path headers = dir_ / "headers";
    const fs::path body = dir_ / "body";
    std::string url = bridge_->Origin() + address;
    if (with_token) url += "?token=" + bridge_->Token();
    // The body goes to a file, which leaves only the status code from -w on the pipe. `args` is
    // not quoted as a whole, so that the shell splits it into options; a path inside it needs its
    // own quotes. The address is quoted because of its "?".
    std::string command = "curl -s -o '" + body.string() + "' -D '" + headers.string() +
                          "' -w '%{http_code}' " + args + " '" + url + "'";
    Reply reply;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      std::array<char, 64> out{};
      std::string code;
      while (std::fgets(out.data(), out.size(), pipe) != nullptr) code += out.data();
      ::pclose(pipe);
      // Without a number in the output this is 0, which no expected status matches.
      reply.status = std::atoi(code.c_str());
    }
    reply.headers = Read(headers);
    reply.body = Read(body);
    return reply;
  }

  // A file that is missing reads as an empty string, the same as an empty file, so the tests ask
  // fs::exists when a file must not be there.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before curl or the bridge opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Carries the end of one upload from the bridge's thread to the test. The offer's callback holds
  // a reference to it, so it must live until the callback has run.
  struct Ended {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<UploadEnd> end;
    std::string name;
    void Set(UploadEnd e, std::string n) {
      std::lock_guard lock(mu);
      end = e;
      name = std::move(n);
      cv.notify_all();
    }
    UploadEnd Wait() {
      std::unique_lock lock(mu);
      // The predicate covers an end that was set before the wait began, which is common because
      // curl has usually returned by then. The limit of ten seconds turns a callback that never
      // comes into kFailed instead of a hanging test.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return end.has_value(); });
      return end.value_or(UploadEnd::kFailed);
    }
  };

  std::string OfferUpload(const fs::path& path, std::uint64_t max, Ended& ended) {
    auto address = transfers_->Offer(UploadOffer{
        .path = path.string(), .max_bytes = max, .done = [&ended](UploadEnd e, std::string n) {
          ended.Set(e, std::move(n));
        }});
    // An ASSERT cannot be used in a function that returns a value, so a failed offer is recorded
    // here and the test goes on with an empty address.
    EXPECT_TRUE(address);
    return address.value_or("");
  }

  fs::path dir_;
  std::shared_ptr<Transfers> transfers_ = std::make_shared<Transfers>();
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(TransfersServed, DownloadIsServedOnceWithTheTokenAndTheProposedName) {
  const fs::path staged = dir_ / "staged";
  // The length is given because of the NUL inside: 6 bytes of "<html>", the NUL and 5 of "bytes"
  // make 12. Without it the string would stop after 6.
  Write(staged, std::string("<html>\0bytes", 12));
  std::atomic<int> done{0};
  auto address = transfers_->Offer(
      DownloadOffer{.path = staged.string(), .file_name = "отчёт 1.html", .done = [&] { ++done; }});
  ASSERT_TRUE(address);

  // Without the token the address is refused and stays offered.
  EXPECT_EQ(Curl(*address, "", false).status, 403);
  // A refused request never takes the offer, so its callback has not run.
  EXPECT_EQ(done.load(), 0);
  // A HEAD (a browser or a proxy looking first) and another method deliver nothing, so they
  // leave the address to the GET that fetches the file.
  Reply looked = Curl(*address, "-I");
  EXPECT_EQ(looked.status, 200);
  EXPECT_NE(looked.headers.find("Content-Length: 12"), std::string::npos) << looked.headers;
  EXPECT_NE(looked.headers.find("filename*=UTF-8''"), std::string::npos) << looked.headers;
  Reply refused = Curl(*address, "-X POST --data-binary x");
  EXPECT_EQ(refused.status, 405);
  EXPECT_NE(refused.headers.find("Allow: GET, HEAD\r\n"), std::string::npos) << refused.headers;
  EXPECT_EQ(done.load(), 0);

  Reply got = Curl(*address, "");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, std::string("<html>\0bytes", 12));
  EXPECT_NE(got.headers.find("filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82%201.html"),
            std::string::npos)
      << got.headers;
  EXPECT_NE(got.headers.find("application/octet-stream"), std::string::npos);
  // The server tells of the delivery once its write has finished, which can follow curl's end.
  for (int i = 0; i < 500 && done.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(done.load(), 1);

  EXPECT_EQ(Curl(*address, "").status, 404);
  // An address that was never offered, and a path beside the prefix.
  for (std::string_view rest : {"00000000000000000000000000000000", "../staged"}) {
    // curl folds "/files/../staged" into "/staged" before it sends the request, so the second
    // round asks for a path outside the prefix, named like a file that does exist in the folder.
    std::string other(kTransferPrefix);
    other.append(rest);
    EXPECT_EQ(Curl(other, "").status, 404) << other;
  }
}

TEST_F(TransfersServed, UploadFillsOnlyItsOwnFileOnceAndWithinTheLimit) {
  const fs::path chosen = dir_ / "chosen.json";
  Write(chosen, "{\"a\":1}");

  Ended stored;
  const fs::path target = dir_ / "upload-1";
  // The content is exactly 7 bytes, so this also shows that a body as large as the limit is
  // accepted.
  auto address = OfferUpload(target, 7, stored);
  Reply got = Curl(
      address, "-X POST -H 'X-File-Name: %D0%B0.json' --data-binary @'" + chosen.string() + "'");
  EXPECT_EQ(got.status, 204);
  EXPECT_EQ(stored.Wait(), UploadEnd::kStored);
  // The first letter is the Cyrillic one, decoded from the bytes D0 B0 of the header, not a Latin
  // "a".
  EXPECT_EQ(stored.name, "а.json");
  EXPECT_EQ(Read(target), "{\"a\":1}");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The upload is created with mode 0600, so only the owner can read what the page sent.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Once only.
  EXPECT_EQ(Curl(address, "-X POST --data-binary @'" + chosen.string() + "'").status, 404);

  // Larger than a request body may ever be elsewhere on the bridge.
  Ended large;
  const fs::path large_file = dir_ / "large.bin";
  Write(large_file, std::string(3 << 20, 'x'));
  const fs::path large_target = dir_ / "upload-large";
  // 3 MiB of content under a limit of 4 MiB: the offer's own limit applies to the body.
  auto large_address = OfferUpload(large_target, 4 << 20, large);
  EXPECT_EQ(Curl(large_address, "-X POST --data-binary @'" + large_file.string() + "'").status,
            204);
  EXPECT_EQ(large.Wait(), UploadEnd::kStored);
  EXPECT_EQ(fs::file_size(large_target), 3u << 20);

  // One byte over the limit, with and without a length told in advance.
  for (const std::string& how : {std::string(), std::string("-H 'Transfer-Encoding: chunked'")}) {
    Ended over;
    // A file name for each round: "upload-big0" for the plain request and "upload-big31" for the
    // chunked one.
    const fs::path big = dir_ / ("upload-big" + std::to_string(how.size()));
    // Seven bytes against a limit of 6. With a Content-Length the upload is refused before the
    // file is created; with chunks the excess shows only while reading, and the partial file is
    // removed. Either way no file may remain.
    auto big_address = OfferUpload(big, 6, over);
    Curl(big_address, "-X POST " + how + " --data-binary @'" + chosen.string() + "'");
    EXPECT_EQ(over.Wait(), UploadEnd::kTooLarge) << how;
    EXPECT_FALSE(fs::exists(big)) << how;
  }

  // The page cancels its chooser.
  Ended canceled;
  const fs::path never = dir_ / "upload-never";
  auto cancel_address = OfferUpload(never, 100, canceled);
  // The cancellation uses the address up and runs the callback, but opens no file.
  EXPECT_EQ(Curl(cancel_address, "-X DELETE").status, 204);
  EXPECT_EQ(canceled.Wait(), UploadEnd::kCanceled);
  EXPECT_FALSE(fs::exists(never));

  // A file already at the place is never written through.
  Ended refused;
  const fs::path existing = dir_ / "existing";
  Write(existing, "keep");
  auto existing_address = OfferUpload(existing, 100, refused);
  // The target is opened with O_EXCL, which fails on an existing file. That path returns before
  // the unlink, so the old content stays.
  Curl(existing_address, "-X POST --data-binary @'" + chosen.string() + "'");
  EXPECT_EQ(refused.Wait(), UploadEnd::kFailed);
  EXPECT_EQ(Read(existing), "keep");
}

TEST_F(TransfersServed, OnlyTheUploadOrItsCancelUsesAnUploadAddressUp) {
  const fs::path chosen = dir_ / "chosen.txt";
  Write(chosen, "chosen");
  Ended ended;
  const fs::path target = dir_ / "upload-looked-at";
  auto address = OfferUpload(target, 100, ended);
  // A browser or a proxy looking first, or a request that brings no file.
  for (const std::string& args : {std::string("-I"), std::string(), std::string("-X PUT -d x")}) {
    Reply refused = Curl(address, args);
    EXPECT_EQ(refused.status, 405) << args;
    EXPECT_NE(refused.headers.find("Allow: POST, DELETE\r\n"), std::string::npos)
        << refused.headers;
    // The callback would write `end` on another thread, hence the lock. It is released at the end
    // of each round; held any longer, it would block Set and, on this thread, the later Wait.
    std::lock_guard lock(ended.mu);
    EXPECT_FALSE(ended.end.has_value()) << args;
  }
  EXPECT_FALSE(fs::exists(target));
  // The same address still works after three refusals.
  EXPECT_EQ(Curl(address, "-X POST --data-binary @'" + chosen.string() + "'").status, 204);
  EXPECT_EQ(ended.Wait(), UploadEnd::kStored);
  EXPECT_EQ(Read(target), "chosen");
}

}  // namespace
}  // namespace dravo::bridge
