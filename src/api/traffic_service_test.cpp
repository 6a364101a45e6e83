#include "api/traffic_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/methods.h"
#include "api/monitor_links.h"
#include "api/sessions.h"
#include "api/shell_doubles_test.h"
#include "api/traffic_fixtures_test.h"
#include "app/fixtures_test.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "base/base64.h"
#include "domain/apiclient/secrets.h"
#include "domain/traffic/body.h"
#include "domain/traffic/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/environments.h"
#include "testing/exchanges.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using testing::Canonical;
using testing::TimeOf;

// Recent, so that the workspace's retention by age leaves the exchanges alone.
const base::Time kStarted = std::chrono::floor<std::chrono::seconds>(base::Now());

// Builds a finished exchange whose body is held inline. The query is split off the path first:
// "/api/v1/users?page=2" gives the path "/api/v1/users" and the raw query "page=2". Exchanges
// built here share one start time, so a test that needs an earlier and a later one sets
// `started_at` itself.
traffic::Exchange Answered(std::string id, std::string host, std::string path, int status,
                           std::string body, std::string content_type = "application/json") {
  std::string query;
  if (auto q = path.find('?'); q != std::string::npos) {
    // Copy the query before the resize, which cuts it off the path together with the "?".
    query = path.substr(q + 1);
    path.resize(q);
  }
  traffic::Exchange e =
      dravo::testing::CompletedExchange(std::move(id), std::move(host), std::move(path));
  e.request.proto = "HTTP/1.1";
  e.request.url->raw_query = std::move(query);
  traffic::Response response;
  response.status_code = status;
  response.proto = "HTTP/1.1";
  response.headers = {{"Content-Type", {content_type}}};
  // Size, media type and storage kind are read from `body` before it is moved into `inline_bytes`;
  // moved earlier, it could no longer be relied on for them.
  response.body.size = static_cast<std::int64_t>(body.size());
  response.body.media_type = traffic::DetectMediaType(content_type, body);
  // An empty body gets its own storage kind. Callers that want a body file pass "" and replace the
  // whole body afterwards.
  response.body.storage = body.empty() ? traffic::kStorageEmpty : traffic::kStorageInline;
  response.body.inline_bytes = std::move(body);
  e.response = std::move(response);
  e.started_at = kStarted;
  return e;
}

// Compressed with the gzip tool itself.
std::string Gzip(const std::string& text) {
  app::testing::TempDir dir;
  const fs::path plain = dir.path() / "body";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before gzip
  // reads them.
  std::ofstream(plain, std::ios::binary) << text;
  // -n leaves the file name and time out of the output, so it depends on the text alone; -c writes
  // to standard output and keeps the plain file.
  const std::string command = "gzip -n -c '" + plain.string() + "' > '" + plain.string() + ".gz'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gzip failed");
  std::ifstream in(plain.string() + ".gz", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hands back whatever the test put in `answer`, links or an error, so both outcomes of the monitor
// lookup can be played through.
class FakeMonitorLinks : public MonitorLinks {
 public:
  l10n::Result<std::vector<MonitorLink>> answer;
  l10n::Result<std::vector<MonitorLink>> Links(const base::Context&) override { return answer; }
};

// Compact JSON without spaces: the tests compare saved and downloaded bytes with it exactly, so
// the service must not reformat a body.
constexpr const char* kUsersJson = R"({"users":[1,2,3]})";

// Holds the service with everything it points to. The constructor stops short of opening a
// workspace; tests that need one call Open() first.
class TrafficServiceTest : public ::testing::Test {
 protected:
  TrafficServiceTest() {
    auto runtime = app::Runtime::Bootstrap(false);
    // Throws because the fatal gtest assertions return from the function they stand in and cannot
    // be used in a constructor.
    if (!runtime) throw std::runtime_error(runtime.error().Message());
    runtime_ = std::move(*runtime);
    sessions_ = std::make_unique<RuntimeSessions>(*runtime_);
    // The service gets plain pointers to members of this fixture, so these have to outlive it; the
    // declaration order below sees to that.
    service_ = std::make_unique<TrafficService>(TrafficService::Deps{
        .sessions = sessions_.get(), .saver = &saver_, .monitors = &monitors_, .now = [] {
          // A fixed clock makes report names predictable. Its 59 seconds show that the name stops
          // at the minute: it ends in "03-04".
          return TimeOf("2026-01-02T03:04:59Z");
        }});
    // From here on the tests reach the service only through `methods_`, so registration and JSON
    // conversion are covered along with the logic.
    service_->Bind(methods_);
    monitors_.answer = std::vector<MonitorLink>{};
  }
  ~TrafficServiceTest() override {
    (void)runtime_->Close();
    // Titles and report texts are compared as English text, so English is set again for the test
    // that follows.
    l10n::Set("en");
  }

  // Creates the workspace folder and opens it. A failing ASSERT leaves only this helper, not the
  // calling test, which then runs on without a session.
  void Open() {
    const fs::path folder = home_.path() / "space";
    fs::create_directories(folder);
    auto opened = runtime_->OpenWorkspace({}, folder.string());
    ASSERT_TRUE(opened) << opened.error().Message();
  }
  // Needs Open() first; before that there is no session to return.
  app::Session& Session() { return *runtime_->Session().value(); }
  traffic::Repository& Store() { return *Session().Core().Exchanges(); }
  // Stores a batch directly, past the service. In a new workspace the sequences follow the order
  // of the vector: the first exchange gets 1, the next 2.
  void Save(const std::vector<traffic::Exchange>& exchanges) {
    auto saved = Store().SaveBatch({}, exchanges);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Puts bytes into the body store under `name`. An exchange refers to them by the same name in
  // `body.ref`, with the storage kind set to file.
  void WriteBody(const std::string& name, const std::string& bytes) {
    auto writer = Session().Core().Bodies().Create(name);
    ASSERT_TRUE(writer) << writer.error().Message();
    ASSERT_TRUE(writer->Write(bytes));
    ASSERT_TRUE(writer->Close());
  }
  // "u" with kUsersJson inline and "f" with 300,000 bytes in a body file, beside `more`; the
  // file's bytes.
  std::string SaveInlineAndFileBodies(std::vector<traffic::Exchange> more = {}) {
    const std::string big(300'000, 'z');
    WriteBody("b.response", big);
    auto in_file = Answered("f", "a.test", "/files/data", 200, "", "text/plain");
    // Only the first 10 bytes are kept inline, so an answer with all 300,000 can only have come
    // from the body file.
    in_file.response->body = {.size = 300'000,
                              .media_type = {"text/plain", "", traffic::kKindText},
                              .storage = traffic::kStorageFile,
                              .inline_bytes = big.substr(0, 10),
                              .ref = "b.response"};
    // These two go after the exchanges in `more`, so they have the highest sequences of the batch.
    more.push_back(Answered("u", "a.test", "/api/v1/users?page=2", 200, kUsersJson));
    more.push_back(std::move(in_file));
    Save(more);
    return big;
  }

  // `args` is a JSON array with one element for each parameter after the context, such as
  // ["u","response"].
  l10n::Result<std::string> Call(std::string_view method, std::string_view args = "[]") {
    return methods_.Call("TrafficService", method, args);
  }
  // The answer of a call that must succeed.
  std::string Ok(std::string_view method, std::string_view args = "[]") {
    // Returns "" after a failed call as well, with the failure recorded. A method without a result
    // also answers "", so compare with "" only through this helper, which reports the error.
    auto answer = Call(method, args);
    // gtest evaluates the streamed message only when the check fails, so error() is not touched on
    // a successful answer.
    EXPECT_TRUE(answer) << method << " " << args << ": " << answer.error().Message();
    return answer ? *answer : "";
  }
  // For methods that answer JSON; the "" of a method without a result is no document.
  base::json::Document Parsed(std::string_view method, std::string_view args = "[]") {
    return base::json::Document::Parse(Ok(method, args)).value();
  }
  // Records a test failure both when the call succeeds and when it fails with another error, so
  // callers may ignore the returned bool.
  bool Fails(std::string_view method, std::string_view args, const l10n::Error& want) {
    auto answer = Call(method, args);
    if (answer) {
      ADD_FAILURE() << method << " " << args << " answered " << *answer;
      return false;
    }
    EXPECT_TRUE(answer.error().Is(want)) << method << ": " << answer.error().Message();
    return answer.error().Is(want);
  }

  // Members are destroyed in reverse order. The home comes first because the runtime is set up
  // inside it and must be gone before it; the service comes after the sessions, saver and monitors
  // it points to.
  app::testing::IsolatedHome home_;
  std::unique_ptr<app::Runtime> runtime_;
  std::unique_ptr<RuntimeSessions> sessions_;
  testing::FakeFileSaver saver_;
  FakeMonitorLinks monitors_;
  std::unique_ptr<TrafficService> service_;
  Methods methods_;
};

TEST_F(TrafficServiceTest, WithoutAWorkspaceListsAreEmptyAndChangesFail) {
  struct Quiet {
    const char* method;
    const char* args;
    const char* answer;
  };
  // Reading calls treat a closed workspace as an empty one: lists are empty, counts are 0, and
  // single values are null.
  for (const auto& q : std::initializer_list<Quiet>{{"ServiceName", "[]", R"("TrafficService")"},
                                                    {"List", "[{}]", R"({"items":[],"total":0})"},
                                                    {"Endpoints", "[{}]", "[]"},
                                                    {"Messages", R"(["e",0,0])", "[]"},
                                                    {"Count", "[]", "0"},
                                                    {"BoundaryForLatest", "[3]", "0"},
                                                    {"Storage", "[]", "null"},
                                                    {"Previous", R"(["e"])", "null"}}) {
    EXPECT_EQ(Ok(q.method, q.args), q.answer) << q.method;
  }
  // These calls need a session even when there is nothing to do: DeleteMany with an empty list
  // still fails. The color "" in SetBookmarkMany is a valid one, so that call gets as far as the
  // session.
  for (const auto& [method, args] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Get", R"(["e"])"},
           {"SaveBody", R"(["e","response"])"},
           {"BodyDownload", R"(["e","response"])"},
           {"SetBookmark", R"(["e","red"])"},
           {"SetBookmarkMany", R"([["e"],""])"},
           {"Delete", R"(["e"])"},
           {"DeleteMany", R"([[]])"},
           {"Clear", "[]"},
           {"Compare", R"(["a","b"])"},
           {"CompareWithPrevious", R"(["e"])"},
           {"ExportComparison", R"(["a","b",false,false])"},
           {"ComparisonDownload", R"(["a","b",false,false])"}}) {
    Fails(method, args, app::kNoWorkspace);
  }
  // Checked before the session is looked up.
  Fails("SetBookmarkMany", R"([["e"],"pink"])", traffic::kUnknownBookmark);
  // "any" stands for every bookmark color and cannot be combined with a single color.
  Fails("List", R"([{"bookmarks":["any","red"]}])", traffic::kBookmarkFilterMixed);
  // The same mark may not be asked for and hidden in one query.
  Fails("Endpoints", R"([{"marks":["mock"],"hiddenMarks":["mock"]}])", traffic::kMarkFilterOverlap);
  // The bookmark filter is parsed first.
  Fails("List", R"([{"bookmarks":["any","red"],"marks":["nope"]}])", traffic::kBookmarkFilterMixed);
}

TEST_F(TrafficServiceTest, ListPagesNewestFirstAndCountsAllMatches) {
  Open();
  std::vector<traffic::Exchange> batch;
  // 201 is one more than a page holds, the smallest number that shows the cap. Odd numbers answer
  // 200 and even ones 500, which makes 100 server errors.
  for (int i = 1; i <= 201; ++i) {
    batch.push_back(Answered("e" + std::to_string(i), "a.test", "/users/" + std::to_string(i),
                             i % 2 ? 200 : 500, "{}"));
  }
  batch.push_back(Answered("other", "b.test", "/", 200, ""));
  batch.back().origin = traffic::kOriginClient;  // never listed
  Save(batch);

  // A limit of 0 means the default page and 5000 is cut down; both give 200 rows, while the total
  // still counts all 201.
  for (const char* limit : {"0", "5000"}) {
    auto page = Parsed("List", fmt::format(R"([{{"limit":{}}}])", limit));
    EXPECT_EQ(page.Root().Find("items")->Size(), 200u) << limit;
    EXPECT_EQ(page.Root().Find("total")->AsInt(), 201);
  }
  // The cursor is exclusive: before 100 come 99 and 98. It moves the page but does not narrow the
  // total, which stays 201.
  auto page = Parsed("List", R"([{"beforeSequence":100,"limit":2}])");
  const auto items = *page.Root().Find("items");
  ASSERT_EQ(items.Size(), 2u);
  EXPECT_EQ(items.Item(0).Find("sequence")->AsInt(), 99);
  EXPECT_EQ(items.Item(1).Find("sequence")->AsInt(), 98);
  EXPECT_EQ(items.Item(0).Find("pathTemplate")->AsString(), "/users/{id}");
  // A row of the list carries an empty array here, whereas the summary inside Get carries null.
  EXPECT_EQ(items.Item(0).Find("driftPaths")->Serialize(), "[]");
  EXPECT_EQ(page.Root().Find("total")->AsInt(), 201);

  // The total follows the filter, not the limit: one row is returned, but 100 exchanges match.
  auto failures = Parsed("List", R"([{"statusClasses":["server-error"],"limit":1}])");
  EXPECT_EQ(failures.Root().Find("total")->AsInt(), 100);
  EXPECT_EQ(failures.Root().Find("items")->Item(0).Find("statusText")->AsString(),
            "Internal Server Error");

  EXPECT_EQ(Ok("Count"), "201");
  // The client exchange, saved last, does not count.
  EXPECT_EQ(Ok("BoundaryForLatest", "[0]"), "201");
  // A negative count acts like 0 and gives the newest proxy sequence.
  EXPECT_EQ(Ok("BoundaryForLatest", "[-4]"), "201");
  // The boundary lies just below the latest `count` exchanges: for 1 it is 200, so only sequence
  // 201 is above it.
  EXPECT_EQ(Ok("BoundaryForLatest", "[1]"), "200");
  // Asking for more exchanges than there are gives 0, which lies below every sequence.
  EXPECT_EQ(Ok("BoundaryForLatest", "[500]"), "0");
}

TEST_F(TrafficServiceTest, EndpointsShowTheWorstMonitor) {
  Open();
  // The first two fall under one template, "/users/{id}", and form one row; "/" forms the other.
  Save({Answered("u1", "a.test", "/users/1", 200, "{}"),
        Answered("u2", "a.test", "/users/2", 404, "{}"), Answered("r", "a.test", "/", 200, "")});
  // Three links compete for the same row, and "down" beats "up" although it comes later. The link
  // without a host matches no row, so "/" keeps a null monitor.
  monitors_.answer = std::vector<MonitorLink>{
      {"m-up", "GET", "a.test", "/users/{id}", "up"},
      {"m-down", "GET", "a.test", "/users/{id}", "down"},
      {"m-late", "GET", "a.test", "/users/{id}", "down"},  // equal rank: the earlier stays
      {"m-nohost", "GET", "", "/", "down"},
  };
  // The row of the template shows the path of its latest call, "/users/2". It counts 2 calls and 1
  // failure, because the 404 counts as failed. Doubled braces are literal braces to fmt; {0} is
  // the shared start time.
  EXPECT_EQ(Canonical(Ok("Endpoints", "[{}]")), Canonical(fmt::format(R"([
      {{"host":"a.test","path":"/users/2","template":"/users/{{id}}","method":"GET","count":2,
       "failures":1,"changes":0,"hostDiffs":[],"lastAt":"{0}",
       "monitor":{{"id":"m-down","status":"down"}}}},
      {{"host":"a.test","path":"/","template":"/","method":"GET","count":1,"failures":0,
       "changes":0,"hostDiffs":[],"lastAt":"{0}","monitor":null}}])",
                                                                      base::FormatTime(kStarted))));

  // Monitoring without a workspace leaves the rows bare; any other failure is the answer.
  monitors_.answer = std::unexpected(app::kNoWorkspace);
  auto bare = Parsed("Endpoints", "[{}]");
  EXPECT_TRUE(bare.Root().Item(0).Find("monitor")->IsNull());
  monitors_.answer = std::unexpected(l10n::Error::Plain("monitors unreadable"));
  auto failed = Call("Endpoints", "[{}]");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "monitors unreadable");
}

TEST_F(TrafficServiceTest, GetReadsBodyFilesUpToThePreviewLimit) {
  Open();
  // Two brackets and 599,998 digits make 600,000 bytes, more than the 524,288 (512 KiB) that a
  // text preview shows. The image is larger still.
  const std::string json = "[" + std::string(599'998, '1') + "]";
  const std::string image(700'000, '\x89');
  WriteBody("big.response", json);
  WriteBody("img.response", image);
  auto big = Answered("big", "a.test", "/big", 200, "");
  // The inline bytes are the kept head of 1,000 bytes. Getting more than that back proves that the
  // file was read.
  big.response->body = {.size = 600'000,
                        .media_type = {"application/json", "", traffic::kKindJSON},
                        .storage = traffic::kStorageFile,
                        .inline_bytes = json.substr(0, 1000),
                        .ref = "big.response"};
  auto img = Answered("img", "a.test", "/logo.png", 200, "", "image/png");
  img.response->body = {.size = 700'000,
                        .media_type = {"image/png", "", traffic::kKindImage},
                        .storage = traffic::kStorageFile,
                        .inline_bytes = image.substr(0, 1000),
                        .ref = "img.response"};
  // A body file that went missing falls back to the kept head, marked as a preview.
  auto gone = big;
  // A copy of "big" that differs only in its id and its reference. No file was ever written under
  // the new name.
  gone.id = traffic::ID("gone");
  gone.response->body.ref = "gone.response";
  Save({big, img, gone});

  auto detail = Parsed("Get", R"(["big"])");
  auto body = *detail.Root().Find("responseBody");
  // The text is cut at exactly 524,288 bytes and marked as a preview. A text body has no "base64"
  // member at all.
  EXPECT_EQ(body.Find("text")->AsString(), json.substr(0, 524'288));
  EXPECT_TRUE(body.Find("preview")->AsBool());
  EXPECT_FALSE(body.Find("base64").has_value());
  // Get does not fill in the template or the drift paths of the summary; the list does.
  EXPECT_EQ(detail.Root().Find("summary")->Find("pathTemplate")->AsString(), "");
  EXPECT_TRUE(detail.Root().Find("summary")->Find("driftPaths")->IsNull());

  auto picture = Parsed("Get", R"(["img"])");
  body = *picture.Root().Find("responseBody");
  // The text limit does not apply to the image: all 700,000 bytes arrive as base64 and are not
  // marked as a preview.
  EXPECT_EQ(body.Find("base64")->AsString(), Base64(image));
  EXPECT_FALSE(body.Find("preview")->AsBool());

  auto fallback = Parsed("Get", R"(["gone"])");
  body = *fallback.Root().Find("responseBody");
  EXPECT_EQ(body.Find("text")->AsString(), json.substr(0, 1000));
  EXPECT_TRUE(body.Find("preview")->AsBool());
  // The size stays that of the recorded body, 600,000, although only 1,000 bytes can be shown.
  EXPECT_EQ(body.Find("size")->AsInt(), 600'000);

  Fails("Get", R"(["missing"])", traffic::kExchangeNotFound);
}

TEST_F(TrafficServiceTest, SaveBodyWritesTheChosenFile) {
  Open();
  const std::string json = kUsersJson;
  const std::string big = SaveInlineAndFileBodies();

  // `chosen` plays the path the user picks in the save dialog; an empty string plays a cancelled
  // one.
  saver_.chosen = (home_.path() / "users.json").string();
  EXPECT_EQ(
      Ok("SaveBody", R"(["u","response"])"),
      fmt::format(R"({{"path":"{}","bytes":{},"truncated":false}})", saver_.chosen, json.size()));
  std::ifstream saved(saver_.chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), json);
  EXPECT_EQ(saver_.titles.back(), "Save response body");
  // The proposed name joins the path segments with "_", leaves out the query "page=2" and takes
  // its extension from the media type.
  EXPECT_EQ(saver_.file_names.back(), "api_v1_users.json");

  saver_.chosen = (home_.path() / "data.txt").string();
  auto file = Parsed("SaveBody", R"(["f","response"])");
  EXPECT_EQ(file.Root().Find("bytes")->AsInt(), 300'000);
  EXPECT_EQ(fs::file_size(saver_.chosen), 300'000u);

  // A compressed capture cut short saves what it decodes to, marked as truncated.
  std::string text;
  // Numbered lines make each part of the text different, so a decoded beginning can be checked
  // against its exact place.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string gzip = Gzip(text);
  // Half of the gzip stream still decodes to some text but lacks its end.
  WriteBody("cut.response", gzip.substr(0, gzip.size() / 2));
  auto cut = Answered("cut", "a.test", "/log", 200, "", "text/plain");
  cut.response->headers["Content-Encoding"] = {"gzip"};
  cut.response->truncated = true;
  // The stored size is that of the compressed bytes; the service has to decode them by the
  // Content-Encoding header before saving.
  cut.response->body = {.size = static_cast<std::int64_t>(gzip.size() / 2),
                        .media_type = {"text/plain", "", traffic::kKindText},
                        .storage = traffic::kStorageFile,
                        .inline_bytes = {},
                        .ref = "cut.response"};
  Save({cut});
  saver_.chosen = (home_.path() / "cut.txt").string();
  auto partial = Parsed("SaveBody", R"(["cut","response"])");
  EXPECT_TRUE(partial.Root().Find("truncated")->AsBool());
  std::ifstream cut_file(saver_.chosen);
  const std::string decoded(std::istreambuf_iterator<char>(cut_file), {});
  // How far half a stream decodes depends on the compressor, so the test asks only for a beginning
  // of the text that is not empty.
  EXPECT_GT(decoded.size(), 0u);
  EXPECT_EQ(decoded, text.substr(0, decoded.size()));
  // "bytes" counts what was written to the chosen file, the decoded text, not the compressed size
  // in the store.
  EXPECT_EQ(partial.Root().Find("bytes")->AsInt(), static_cast<std::int64_t>(decoded.size()));

  saver_.chosen.clear();  // the user cancels
  // Cancelling is no error: the answer is null.
  EXPECT_EQ(Ok("SaveBody", R"(["u","response"])"), "null");
  // Neither side has a body in this exchange. The dialog is still set to cancel, yet the answer is
  // an error and not null, so an empty body is reported whatever the user would have chosen.
  Fails("SaveBody", R"(["u","request"])", kEmptyBody);
  Fails("SaveBody", R"(["u","upstream"])", kEmptyBody);
  auto unknown = Call("SaveBody", R"(["u","trailers"])");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Key(), "core.exchange-bodies.error.unknown-part");
}

// Without a window the page downloads what the save dialog would have saved, under the same name.
TEST_F(TrafficServiceTest, DownloadsGiveWhatTheSaveDialogWouldSave) {
  Open();
  const std::string json = kUsersJson;
  // "a" and "b" share a template and differ in the type of "id", which gives the comparison report
  // something to show.
  const std::string big =
      SaveInlineAndFileBodies({Answered("a", "a.test", "/users/1", 200, R"({"id":1})"),
                               Answered("b", "a.test", "/users/2", 200, R"({"id":"2"})")});

  auto inline_body = Parsed("BodyDownload", R"(["u","response"])");
  EXPECT_EQ(inline_body.Root().Find("fileName")->AsString(), "api_v1_users.json");
  EXPECT_EQ(inline_body.Root().Find("mediaType")->AsString(), "application/json");
  EXPECT_EQ(base::Base64Decode(inline_body.Root().Find("base64")->AsString()), json);
  EXPECT_FALSE(inline_body.Root().Find("truncated")->AsBool());
  auto file_body = Parsed("BodyDownload", R"(["f","response"])");
  // The download holds the whole body file, not the 10 bytes kept inline.
  EXPECT_EQ(base::Base64Decode(file_body.Root().Find("base64")->AsString()), big);
  Fails("BodyDownload", R"(["u","request"])", kEmptyBody);
  Fails("BodyDownload", R"(["missing","response"])", traffic::kExchangeNotFound);
  // The saver notes the title of each dialog. None so far means that the downloads opened no
  // dialog; check this before ExportComparison below opens one.
  EXPECT_TRUE(saver_.titles.empty());

  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The name uses local time, hence the time zone set just above: 03:04:59 in UTC becomes "03-04".
  auto report = Parsed("ComparisonDownload", R"(["a","b",false,false])");
  EXPECT_EQ(report.Root().Find("fileName")->AsString(),
            "users-id-comparison-2026-01-02-03-04.html");
  EXPECT_EQ(report.Root().Find("mediaType")->AsString(), "text/html");
  saver_.chosen = (home_.path() / "report.html").string();
  ASSERT_FALSE(Ok("ExportComparison", R"(["a","b",false,false])").empty());
  std::ifstream saved(saver_.chosen, std::ios::binary);
  // The downloaded report must match the saved one byte for byte.
  EXPECT_EQ(base::Base64Decode(report.Root().Find("base64")->AsString()),
            std::string(std::istreambuf_iterator<char>(saved), {}));
  EXPECT_EQ(saver_.file_names.back(), report.Root().Find("fileName")->AsString());
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(TrafficServiceTest, BookmarksDeletionAndStorage) {
  Open();
  auto pending = Answered("p", "a.test", "/slow", 200, "");
  // A pending exchange has no response yet, so the one that Answered() made is dropped as well.
  pending.state = traffic::kStatePending;
  pending.response.reset();
  auto client = Answered("c", "a.test", "/c", 200, "{}");
  client.origin = traffic::kOriginClient;
  Save({Answered("a", "a.test", "/a", 200, "{}"), Answered("b", "a.test", "/b", 200, "{}"), pending,
        client});

  EXPECT_EQ(Ok("SetBookmark", R"(["a","red"])"), "");
  EXPECT_EQ(Ok("SetBookmarkMany", R"([["b"],"blue"])"), "");
  EXPECT_EQ(Parsed("List", R"([{"bookmarks":["red"]}])").Root().Find("total")->AsInt(), 1);
  EXPECT_EQ(Parsed("List", R"([{"bookmarks":["any"]}])").Root().Find("total")->AsInt(), 2);
  auto storage = Parsed("Storage");
  // The pending exchange counts as one of the three proxy exchanges; the client exchange is
  // counted apart.
  EXPECT_EQ(storage.Root().Find("proxyExchanges")->AsInt(), 3);
  EXPECT_EQ(storage.Root().Find("proxyBookmarks")->AsInt(), 2);
  EXPECT_EQ(storage.Root().Find("clientExchanges")->AsInt(), 1);
  EXPECT_GT(storage.Root().Find("databaseBytes")->AsInt(), 0);
  EXPECT_GT(storage.Root().Find("bookmarkBytes")->AsInt(), 0);
  std::vector<std::string> keys;
  // Reads the member names in the order they were written, so the order of the fields is part of
  // the check.
  for (std::size_t i = 0; i < storage.Root().Size(); ++i)
    keys.emplace_back(storage.Root().KeyAt(i));
  EXPECT_EQ(keys, (std::vector<std::string>{"databaseBytes", "bodiesBytes", "proxyExchanges",
                                            "proxyBookmarks", "clientExchanges", "bookmarkBytes"}));

  // An empty color removes the bookmark. An empty list of ids, below, succeeds without changing
  // anything.
  EXPECT_EQ(Ok("SetBookmarkMany", R"([["a","b"],""])"), "");
  EXPECT_EQ(Parsed("List", R"([{"bookmarks":["any"]}])").Root().Find("total")->AsInt(), 0);
  EXPECT_EQ(Ok("SetBookmarkMany", R"([[],"red"])"), "");
  Fails("SetBookmark", R"(["missing","red"])", traffic::kExchangeNotFound);
  // Color names are matched with their case: "red" is known, "Red" is not.
  Fails("SetBookmark", R"(["a","Red"])", traffic::kUnknownBookmark);

  // An exchange still in progress cannot be deleted by its id.
  Fails("Delete", R"(["p"])", traffic::kExchangeInProgress);
  Fails("Delete", R"(["missing"])", traffic::kExchangeNotFound);
  EXPECT_EQ(Ok("Delete", R"(["a"])"), "");
  // Of the three proxy exchanges, "b" and the pending "p" remain.
  EXPECT_EQ(Ok("Count"), "2");
  EXPECT_EQ(Ok("DeleteMany", R"([["b"]])"), "");
  EXPECT_EQ(Ok("Count"), "1");
  // After "b" is gone, only the pending exchange is left. Clear removes it too, although Delete
  // refused it.
  EXPECT_EQ(Ok("Clear"), "");
  EXPECT_EQ(Ok("Count"), "0");
  // Clearing the proxy's traffic keeps the API client's.
  EXPECT_EQ(Parsed("Storage").Root().Find("clientExchanges")->AsInt(), 1);
}

TEST_F(TrafficServiceTest, ComparesWithThePreviousCallOfTheEndpoint) {
  Open();
  auto second = Answered("second", "a.test", "/users/2", 200, R"({"id":2})");
  // A second later than "first", which settles which of the two calls came before the other.
  second.started_at = kStarted + std::chrono::seconds(1);
  Save({Answered("first", "a.test", "/users/1", 200, R"({"id":1})"), second});

  // The first call of an endpoint has no predecessor; that is null and not an error.
  EXPECT_EQ(Ok("Previous", R"(["first"])"), "null");
  EXPECT_EQ(Ok("CompareWithPrevious", R"(["first"])"), "null");
  auto previous = Parsed("Previous", R"(["second"])");
  EXPECT_EQ(previous.Root().Find("id")->AsString(), "first");
  EXPECT_EQ(previous.Root().Find("pathTemplate")->AsString(), "/users/{id}");

  auto compared = Parsed("CompareWithPrevious", R"(["second"])");
  // The earlier call is always side "a" here and the one asked about is side "b", so changes read
  // from old to new.
  EXPECT_EQ(compared.Root().Find("a")->Find("id")->AsString(), "first");
  EXPECT_EQ(compared.Root().Find("b")->Find("id")->AsString(), "second");
  EXPECT_FALSE(compared.Root().Find("same")->AsBool());
  EXPECT_EQ(compared.Root().Find("headers")->Find("statusTextA")->AsString(), "OK");
  EXPECT_TRUE(compared.Root().Find("headers")->Find("statusSame")->AsBool());

  auto same = Parsed("Compare", R"(["first","first"])");
  EXPECT_TRUE(same.Root().Find("same")->AsBool());
  EXPECT_TRUE(same.Root().Find("text")->Find("same")->AsBool());
  // Structure compares types: the single field "id" matches itself, which gives "same" 1 and no
  // changes.
  EXPECT_EQ(same.Root().Find("structure")->Serialize(),
            Canonical(R"({"available":true,"partial":false,"changes":[],"same":1})"));
  // Compared with the previous call, the value of "id" changed on one line; types only, so the
  // structure has no change.
  EXPECT_EQ(compared.Root().Find("text")->Find("mode")->AsString(), "json");
  EXPECT_EQ(compared.Root().Find("text")->Find("changes")->AsInt(), 1);
  EXPECT_EQ(compared.Root().Find("structure")->Find("changes")->Serialize(), "[]");
  Fails("Compare", R"(["first","missing"])", traffic::kExchangeNotFound);
}

TEST_F(TrafficServiceTest, ExportComparisonMasksTheSecretsOfTheWorkspace) {
  Open();
  const std::string secret = "K3y-Of-The-Dev-Env";
  // The value is stored as a secret variable of an environment, which is where the report learns
  // what to mask. The test only saves this environment and does not select it.
  ASSERT_TRUE(Session().EnvironmentStore().Save(
      {}, {.id = apiclient::EnvironmentID("dev"),
           .name = "Dev",
           .variables = {{.key = "apiKey", .value = secret, .enabled = true, .secret = true}}}));
  auto a = Answered("a", "a.test", "/users/1", 200, R"({"id":1,"key":")" + secret + R"("})");
  auto b = Answered("b", "a.test", "/users/2", 200, R"({"id":"2","key":"other"})");
  // The secret also sits inside a longer header value, so masking has to replace part of a text
  // and not just whole values.
  a.response->headers["X-Echo"] = {"k=" + secret};
  Save({a, b});
  saver_.chosen = (home_.path() / "masked.html").string();
  ASSERT_FALSE(Ok("ExportComparison", R"(["a","b",false,false])").empty());
  std::ifstream in(saver_.chosen, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  // All three checks are needed: the secret is gone, the mask stands in the page, and an ordinary
  // value under the same key "key" is still shown.
  EXPECT_EQ(page.find(secret), std::string::npos) << page;
  EXPECT_NE(page.find(std::string(apiclient::kMask)), std::string::npos);
  EXPECT_NE(page.find("other"), std::string::npos);
}

TEST_F(TrafficServiceTest, ExportComparisonSavesTheReportUnderItsEndpoint) {
  Open();
  Save({Answered("a", "a.test", "/users/1", 200, R"({"id":1,"name":"secret-one"})"),
        Answered("b", "a.test", "/users/2", 200, R"({"id":"2","name":"secret-two"})")});
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Reads the file at the path that `chosen` holds at the time of the call, so after a second
  // export it returns the new content.
  auto saved = [&] {
    std::ifstream in(saver_.chosen, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Values shown: the bodies' lines, the type change of "id" and the file named by the endpoint.
  saver_.chosen = (home_.path() / "report.html").string();
  auto first = Parsed("ExportComparison", R"(["a","b",false,false])");
  EXPECT_EQ(first.Root().Find("path")->AsString(), saver_.chosen);
  const std::string page = saved();
  EXPECT_EQ(first.Root().Find("bytes")->AsInt(), static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(saver_.titles.back(), "Save comparison report");
  EXPECT_EQ(saver_.file_names.back(), "users-id-comparison-2026-01-02-03-04.html");
  // An exported file is entered in the shared list of saved files, where its path can be looked up
  // again.
  EXPECT_TRUE(SavedFiles::Shared().Resolve(saver_.chosen));
  EXPECT_NE(page.find("Response comparison: <code>GET /users/{id}</code>"), std::string::npos);
  EXPECT_NE(page.find("secret-one"), std::string::npos);
  // "id" is 1 in one body and "2" in the other, a change of type and not only of value.
  EXPECT_NE(page.find("number → string"), std::string::npos);

  // Values hidden: neither body reaches the file.
  EXPECT_FALSE(Ok("ExportComparison", R"(["a","b",true,true])").empty());
  EXPECT_EQ(saved().find("secret-one"), std::string::npos);
  EXPECT_NE(saved().find("Values are not saved in this file."), std::string::npos);

  saver_.chosen.clear();
  // A cancelled dialog gives null, but a missing exchange is an error even with the dialog set to
  // cancel.
  EXPECT_EQ(Ok("ExportComparison", R"(["a","b",false,false])"), "null");
  Fails("ExportComparison", R"(["a","missing",false,false])", traffic::kExchangeNotFound);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(TrafficServiceTest, MessagesAfterASequence) {
  Open();
  Save({Answered("ws", "a.test", "/socket", 101, "")});
  // One text and one binary message; the byte in the second is not valid UTF-8, so it could not
  // travel as plain JSON text.
  ASSERT_TRUE(Store().SaveMessages({}, {{traffic::ID("ws"), 1, traffic::kDirectionOut,
                                         traffic::kMessageText, 2, 1'000'000, "hi", false},
                                        {traffic::ID("ws"), 2, traffic::kDirectionIn,
                                         traffic::kMessageBinary, 1, 2'000'000, "\xff", false}}));
  // Only messages above sequence 1 are returned. The binary byte arrives as base64, "/w==", and
  // the stored offset of 2,000,000 nanoseconds as 2 milliseconds.
  EXPECT_EQ(Canonical(Ok("Messages", R"(["ws",1,0])")),
            Canonical(R"([{"sequence":2,"direction":"in","kind":"binary","size":1,"offsetMs":2,
                           "body":"/w==","truncated":false}])"));
  // Starting from 0 gives the whole stream, and a limit of 0 does not mean an empty answer.
  EXPECT_EQ(Parsed("Messages", R"(["ws",0,0])").Root().Size(), 2u);
}

TEST(TrafficReportNameTest, FileBases) {
  struct Case {
    const char* endpoint_template;
    const char* base;
  };
  // An empty template counts as "/". Braces disappear, while spaces, ":" and "*" become "-", even
  // at the end: "/q:x*" gives "q-x-". Dots, underscores and letters outside ASCII stay.
  for (const auto& c : std::initializer_list<Case>{{"/", "root"},
                                                   {"", "root"},
                                                   {"/users/{id}/orders", "users-id-orders"},
                                                   {"/a b/v1.2/ünï_x", "a-b-v1.2-ünï_x"},
                                                   {"/q:x*", "q-x-"}}) {
    EXPECT_EQ(EndpointFileBase(c.endpoint_template), c.base) << c.endpoint_template;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The last second of a day and month: rounding up instead of cutting the seconds off would move
  // the name to December.
  const auto now = TimeOf("2026-11-30T23:59:59Z");
  EXPECT_EQ(ComparisonReportName("/users/{id}", now), "users-id-comparison-2026-11-30-23-59.html");
  // A base of 200 characters is shortened to 120 by replacing its middle: the first 59, one "_"
  // and the last 60. The suffix with the date stays whole.
  const std::string long_segment = std::string(100, 'a') + std::string(100, 'b');
  EXPECT_EQ(
      ComparisonReportName("/" + long_segment, now),
      std::string(59, 'a') + "_" + std::string(60, 'b') + "-comparison-2026-11-30-23-59.html");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace dravo::api
