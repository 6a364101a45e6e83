#include "app/traffic/bodies.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/fixtures_test.h"
#include "app/monitoring_session.h"
#include "app/repository_double_test.h"
#include "app/session.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Compressed with the gzip tool itself.
std::string Gzip(const std::string& text) {
  TempDir dir;
  const fs::path plain = dir.path() / "body";
  std::ofstream(plain, std::ios::binary) << text;
  const std::string command = "gzip -n -c '" + plain.string() + "' > '" + plain.string() + ".gz'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gzip failed");
  std::ifstream in(plain.string() + ".gz", std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ReadAll(BodyStream& stream) {
  std::string out;
  char buffer[4096];
  while (true) {
    auto r = stream.Read(buffer);
    out.append(buffer, r.size);
    if (r.error) throw std::runtime_error(r.error->Message());
    if (r.end) return out;
  }
}

class Bodies : public ::testing::Test {
 protected:
  Bodies() {
    workspace::Workspace record;
    record.id = "w1";
    record.name = "w";
    record.directory = dir_.path().string();
    repository_ = std::make_shared<testing::RepositoryDouble>();
    session_ = Session::Build(MonitoringSession::NewBare(repository_, record));
  }

  void WriteBody(const std::string& name, const std::string& bytes) {
    auto writer = core().Bodies().Create(name);
    ASSERT_TRUE(writer) << writer.error().Message();
    ASSERT_TRUE(writer->Write(bytes));
    ASSERT_TRUE(writer->Close());
  }
  void Age(const std::string& name, std::chrono::seconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
    struct timeval times[2];
    times[0] = times[1] = {static_cast<time_t>(secs.count()), 0};
    ASSERT_EQ(::utimes((core().Bodies().Root() / name).c_str(), times), 0);
  }
  bool Exists(const std::string& name) { return fs::exists(core().Bodies().Root() / name); }
  MonitoringSession& core() { return session_->Core(); }

  TempDir dir_;
  std::shared_ptr<testing::RepositoryDouble> repository_;
  std::shared_ptr<Session> session_;
};

TEST_F(Bodies, PartsOfAnExchange) {
  traffic::Detail d;
  d.request_body = "req";
  d.request_headers = {{"content-encoding", {"gzip"}}};
  d.request_truncated = true;
  d.response_body_ref = "x.response";
  auto request = BodyOf("request", d);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->inline_bytes, "req");
  EXPECT_EQ(request->encoding, "gzip");
  EXPECT_TRUE(request->truncated);
  EXPECT_EQ(BodyOf("response", d)->ref, "x.response");

  auto upstream = BodyOf("upstream", d);
  ASSERT_TRUE(upstream);
  EXPECT_TRUE(upstream->inline_bytes.empty() && upstream->ref.empty());
  auto opened = core().OpenBody(*upstream);
  ASSERT_TRUE(opened);
  EXPECT_EQ(ReadAll(**opened), "");

  auto wrong = BodyOf("Request", d);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Key(), "core.exchange-bodies.error.unknown-part");
}

TEST_F(Bodies, OpensFilesByTheirRecordedEncoding) {
  const std::string text(100000, 'a');
  WriteBody("g.response", Gzip(text));
  WriteBody("b.response", "\x0b\x02\x80hello\x03");
  struct Row {
    BodySource source;
    std::string want;
  };
  const std::vector<Row> rows = {
      {{.inline_bytes = "", .ref = "g.response", .encoding = " GZIP ", .truncated = false}, text},
      {{.inline_bytes = "", .ref = "b.response", .encoding = "br", .truncated = false},
       "\x0b\x02\x80hello\x03"},
      {{.inline_bytes = Gzip("x"), .ref = "", .encoding = "gzip", .truncated = false}, Gzip("x")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source.encoding);
    auto opened = core().OpenBody(row.source);
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(ReadAll(**opened), row.want);
    EXPECT_TRUE((*opened)->Finish());
  }

  auto missing = core().OpenBody(
      {.inline_bytes = "", .ref = "gone.response", .encoding = "", .truncated = false});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(bodyfiles::kNotFound));

  WriteBody("bad.response", "not gzip at all");
  auto bad = core().OpenBody(
      {.inline_bytes = "", .ref = "bad.response", .encoding = "gzip", .truncated = false});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Key(), "core.exchange-bodies.error.decode");
}

TEST_F(Bodies, Previews) {
  const std::string ten = "0123456789";
  WriteBody("ten.response", ten);
  const std::string gz = Gzip(std::string(50000, 'z'));
  WriteBody("cut.response", gz.substr(0, gz.size() / 2));
  struct Row {
    const char* name;
    BodySource source;
    std::int64_t limit;
    std::string bytes;
    bool complete;
  };
  const std::vector<Row> rows = {
      {"inline longer than the limit comes whole",
       {.inline_bytes = ten, .ref = "", .encoding = "", .truncated = false},
       3,
       ten,
       true},
      {"inline marked truncated",
       {.inline_bytes = ten, .ref = "", .encoding = "", .truncated = true},
       100,
       ten,
       false},
      {"a file of exactly the limit",
       {.inline_bytes = "", .ref = "ten.response", .encoding = "", .truncated = false},
       10,
       ten,
       true},
      {"a file marked truncated",
       {.inline_bytes = "", .ref = "ten.response", .encoding = "", .truncated = true},
       10,
       ten,
       false},
      {"one byte over the limit is cut",
       {.inline_bytes = "", .ref = "ten.response", .encoding = "", .truncated = false},
       9,
       ten.substr(0, 9),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto preview = session_->Traffic().Preview(row.source, row.limit);
    EXPECT_FALSE(preview.error);
    EXPECT_EQ(preview.bytes, row.bytes);
    EXPECT_EQ(preview.complete, row.complete);
  }

  auto cut = session_->Traffic().Preview(
      {.inline_bytes = "", .ref = "cut.response", .encoding = "gzip", .truncated = true}, 1 << 20);
  EXPECT_FALSE(cut.error) << cut.error->Message();
  EXPECT_FALSE(cut.complete);
  EXPECT_GT(cut.bytes.size(), 0u);
  EXPECT_EQ(cut.bytes, std::string(cut.bytes.size(), 'z'));

  auto missing = session_->Traffic().Preview(
      {.inline_bytes = "head", .ref = "gone.response", .encoding = "", .truncated = false}, 10);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.bytes, "head");
  EXPECT_FALSE(missing.complete);
}

TEST_F(Bodies, SweepKeepsReferencedAndRecentFiles) {
  for (const char* name : {"old.response", "young.response", "kept.response"}) {
    WriteBody(name, "x");
  }
  fs::create_directories(core().Bodies().Root() / "folder");
  Age("old.response", std::chrono::seconds(61));
  Age("young.response", std::chrono::seconds(59));
  Age("kept.response", std::chrono::seconds(3600));
  repository_->AddRefs({"kept.response"});

  TempDir logs;
  session_->Traffic().SweepBodies(base::Context(), testing::FileLogger(logs.path()));
  EXPECT_FALSE(Exists("old.response"));
  EXPECT_TRUE(Exists("young.response"));
  EXPECT_TRUE(Exists("kept.response"));
  EXPECT_TRUE(Exists("folder"));
  EXPECT_EQ(testing::CountLogged(logs.path(), "swept orphaned body files"), 1);
}

TEST_F(Bodies, FilesTooYoungAtOpenAreSweptOnceOldEnough) {
  // Left by a run that was killed while it wrote them.
  WriteBody("left.response", "x");
  Age("left.response", std::chrono::seconds(58));
  TempDir logs;
  auto again = session_->Traffic().SweepBodies(base::Context(), testing::FileLogger(logs.path()));
  EXPECT_TRUE(Exists("left.response"));
  ASSERT_TRUE(again);

  auto worker = NewTrafficRetention(session_->Traffic(), session_->Workspace().id,
                                    testing::FileLogger(logs.path()), {}, {});
  std::stop_source stop;
  std::jthread run([&] { worker->Run(base::Context(stop.get_token()), again); });
  for (int i = 0; i < 100 && Exists("left.response"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(Exists("left.response"));
  stop.request_stop();
}

TEST_F(Bodies, ContextReaderStopsWhenTheContextEnds) {
  auto opened =
      core().OpenBody({.inline_bytes = "abc", .ref = "", .encoding = "", .truncated = false});
  ASSERT_TRUE(opened);
  std::stop_source stop;
  ContextReader reader(base::Context(stop.get_token()), **opened);
  char buffer[1];
  EXPECT_EQ(reader.Read(buffer).size, 1u);
  stop.request_stop();
  auto r = reader.Read(buffer);
  EXPECT_EQ(r.size, 0u);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "context canceled");
}

}  // namespace
}  // namespace dravo::app
