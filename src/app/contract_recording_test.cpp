// Contracts learned from real traffic: curl through the proxy to a loopback origin, the runtime
// with the live analyzer, the sqlite3 tool reading the workspace database.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/contracts/contract_analyzer.h"
#include "app/contracts/contract_history.h"
#include "app/contracts/contract_model_refresh.h"
#include "app/fixtures_test.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/subsystems.h"
#include "platform/storage/vault/layout.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dravo::testing::Quoted;
using dravo::testing::Shell;

// Works for any tool that writes to standard output with -c, as gzip and brotli do.
std::string Compressed(const std::string& tool, const std::string& text) {
  dravo::testing::TempDir dir;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(dir.path() / "b", std::ios::binary) << text;
  Shell(tool + " -c " + Quoted((dir.path() / "b").string()) + " > " +
        Quoted((dir.path() / "b.z").string()));
  return dravo::testing::ReadFile(dir.path() / "b.z");
}

// A JSON body that stays larger than the 1 KiB inline limit when compressed, so that it goes
// to a body file.
std::string Items(const std::string& id) {
  std::string out = R"({"id":)" + id + R"(,"items":[)";
  // A fixed seed gives the same body on each call. Unsigned arithmetic wraps by definition, and
  // the scattered numbers hardly compress: 2000 of them at nearly 4 bytes each stay well above 1
  // KiB.
  unsigned x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    out += (i ? "," : "") + std::string(R"({"n":)") + std::to_string(x) + "}";
  }
  return out + "]}";
}

// Runs a whole runtime in a home of its own, with an open workspace and a started proxy. Tests
// drive it from outside with curl or a browser and read the outcome from the database, so results
// appear with a delay and are polled for with WaitFor.
class ContractRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    Subsystems subsystems;
    subsystems.contract_analyzer = NewContractAnalyzer;
    subsystems.contract_history = NewContractHistory;
    subsystems.model_refresh = NewContractModelRefresh;
    auto runtime = Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    port_ = dravo::testing::FreePort();
    // Must come before Start, which listens on the configured port. The small inline limit sends
    // the bodies made by Items to files, while the short literal answers stay inline.
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) {
      c.proxy.port = port_;
      c.proxy.max_inline_body = 1024;
    }));
    folder_ = home_.path() / "spaces" / "api";
    fs::create_directories(folder_);
    ASSERT_TRUE(runtime_->OpenWorkspace({}, folder_.string()));
    auto started = runtime_->Proxy().Start();
    ASSERT_FALSE(started.error) << started.error->Message();
  }

  // The arguments go to the shell as they are, so callers quote their URLs. SetUp clears NO_PROXY
  // because curl would otherwise be able to bypass the proxy for the loopback origin.
  std::string Curl(const std::string& args) {
    return Shell("curl -sS --max-time 20 -x http://127.0.0.1:" + std::to_string(port_) + " " + args)
        .output;
  }

  // Reads with a separate process, so it sees only what has been committed. Columns come separated
  // by "|", and only the last newline is removed.
  std::string Sql(const std::string& query) {
    const std::string db = vault::Layout(folder_.string()).Database().string();
    auto out = Shell("sqlite3 " + Quoted(db) + " " + Quoted(query)).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Polls until the query answers `want`; gives the last answer.
  std::string WaitFor(const std::string& query, const std::string& want) {
    std::string got;
    // Sleeping in the loop's step lets a match leave at once. After 60 seconds the last answer is
    // returned, so the caller's comparison shows how far things got.
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      got = Sql(query);
      if (got == want) break;
    }
    return got;
  }

  testing::IsolatedHome home_;
  // Declared after home_ and so destroyed before it: the runtime ends while its folders still
  // exist.
  std::unique_ptr<Runtime> runtime_;
  int port_ = 0;
  fs::path folder_;
};

TEST_F(ContractRecording, JSONAnswersFormContractsAndALaterDifferenceIsMarked) {
  const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  // "/users/7" and "/users/8" share the template "/users/{id}" but differ in the type of "id",
  // number against string. "/plain" has a JSON body under another media type and "/none" has no
  // body, so neither may form a contract.
  testing::Origin origin({
      {"/users/7", {json, R"({"id":7,"name":"x"})", 0ms}},
      {"/users/8", {json, R"({"id":"7","name":"x"})", 0ms}},
      {"/plain", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", R"({"id":7})", 0ms}},
      {"/none", {"HTTP/1.1 204 No Content", "", 0ms}},
      {"/gz", {json + "\r\nContent-Encoding: gzip", Compressed("gzip", Items("1")), 0ms}},
      {"/br", {json + "\r\nContent-Encoding: br", Compressed("brotli", Items("2")), 0ms}},
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Curl(Quoted(origin.URL("/users/7"))), R"({"id":7,"name":"x"})");
  }
  EXPECT_EQ(WaitFor("SELECT template, status, responses, model_version FROM contracts;",
                    "/users/{id}|200|3|1"),
            "/users/{id}|200|3|1");

  Curl(Quoted(origin.URL("/users/8")));
  // The analysis runs behind the traffic, so this wait comes first; the queries after it can then
  // read the stored change directly.
  EXPECT_EQ(WaitFor("SELECT count(*) FROM contract_changes;", "1"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_events;"), "1");
  EXPECT_EQ(Sql("SELECT path, kind FROM contract_changes;"), "id|type");
  EXPECT_EQ(Sql("SELECT contract_drift, contract_diff FROM exchanges WHERE path = '/users/8';"),
            R"(1|[{"path":"id","kind":"type","was":["number"],"now":["string"]}])");

  // These two leave no row to wait for. The later count of checked exchanges and the list of
  // contracts show that they were passed over.
  for (const std::string path : {"/plain", "/none"}) Curl(Quoted(origin.URL(path)));
  // Compressed answers kept in body files are read through their encoding.
  for (const std::string path : {"/gz", "/br"}) {
    EXPECT_EQ(Curl("--compressed -o /dev/null -w '%{http_code}' " + Quoted(origin.URL(path))),
              "200");
  }
  // Three answers of "/users/7", one of "/users/8" and the two compressed ones make 6; "/plain"
  // and "/none" would raise it to 8.
  EXPECT_EQ(WaitFor("SELECT count(*) FROM exchanges WHERE contract_checked = 1;", "6"), "6");
  // The inner query sorts because group_concat follows the order of the rows it is given. The 4 is
  // the three first answers plus the one that differed.
  EXPECT_EQ(Sql("SELECT group_concat(template || '=' || responses, ',') FROM "
                "(SELECT * FROM contracts ORDER BY template);"),
            "/br=1,/gz=1,/users/{id}=4");
  // Only "/gz" and "/br" exceed 1024 bytes and were moved to body files.
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE response_body_ref <> '';"), "2");
  EXPECT_TRUE(runtime_->CloseContext({}));
}

TEST_F(ContractRecording, ABrowsersFetchesThroughTheProxyFormContracts) {
  // Fetches each path three times, one after the other. "no-store" keeps the browser from
  // answering a repeat out of its cache, which would never pass the proxy. The closing text
  // reports the count or the error to the test.
  const std::string page =
      "<html><body><pre id=out>pending</pre><script>"
      "(async()=>{let n=0;for(const p of ['/api/gz','/api/br','/api/gz','/api/br','/api/gz',"
      "'/api/br']){const r=await fetch(p,{cache:'no-store'});await r.json();n++}"
      "document.getElementById('out').textContent='fetched '+n})()"
      ".catch(e=>{document.getElementById('out').textContent='error '+e})"
      "</script></body></html>";
  const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  testing::Origin origin({
      {"/page.html", {"HTTP/1.1 200 OK\r\nContent-Type: text/html", page, 0ms}},
      {"/api/gz", {json + "\r\nContent-Encoding: gzip", Compressed("gzip", Items("1")), 0ms}},
      {"/api/br", {json + "\r\nContent-Encoding: br", Compressed("brotli", Items("1")), 0ms}},
  });
  const fs::path profile = home_.path() / "chromium";
  fs::create_directories(profile);
  // Chromium leaves loopback addresses out of proxying by default; "<-loopback>" removes that
  // exception, without which no request would be recorded. --dump-dom prints the page after the
  // scripts have run, and the time limit ends a browser that hangs.
  auto browsed =
      Shell("timeout 90 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
            Quoted(profile.string()) + " --proxy-server=http://127.0.0.1:" + std::to_string(port_) +
            " --proxy-bypass-list='<-loopback>' --virtual-time-budget=15000 --dump-dom " +
            Quoted(origin.URL("/page.html")) + " 2>/dev/null");
  EXPECT_NE(browsed.output.find("fetched 6"), std::string::npos) << browsed.output;
  EXPECT_EQ(WaitFor("SELECT group_concat(template || '=' || responses, ',') FROM "
                    "(SELECT * FROM contracts ORDER BY template);",
                    "/api/br=3,/api/gz=3"),
            "/api/br=3,/api/gz=3");
  EXPECT_EQ(Sql("SELECT count(*) FROM contracts WHERE formed_at > 0;"), "2");
}

// A threaded Python server that answers every GET with the same JSON body and closes the
// connection.
constexpr std::string_view kPythonOrigin = R"(import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = b'{"id":7,"name":"x"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256
Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)";

TEST_F(ContractRecording, UnderLoadEveryAnswerIsCountedOnceAndAHistoryCheckTakesUpTheRest) {
  dravo::testing::TempDir scripts;
  const std::string script = (scripts.path() / "origin.py").string();
  // Closed at the end of the statement, so the script is complete on disk before Python starts.
  std::ofstream(script) << kPythonOrigin;
  const int port = dravo::testing::FreePort();
  // Starts the server in the background and prints its process id for the kill further down. The
  // server's own output is discarded so that the id is all that comes back.
  const std::string pid =
      Shell("python3 " + Quoted(script) + " " + std::to_string(port) + " >/dev/null 2>&1 & echo $!")
          .output;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Ready once it answers directly.
  Shell("curl -s -o /dev/null --retry 100 --retry-delay 0 --retry-connrefused " + Quoted(base));

  // curl itself expands "[1-3000]" into 3000 addresses, with up to 32 transfers at a time; the
  // quotes keep the shell from treating the brackets as a pattern. Each finished transfer prints
  // its status on a line.
  auto codes =
      Curl("--no-progress-meter --parallel --parallel-max 32 -o '/dev/null' -w '%{http_code}\\n' " +
           Quoted(base + "/users/[1-3000]"));
  Shell("kill " + pid);
  // One line of "200" a request; curl's progress meter shares the output and may hold "200" too.
  std::size_t ok = 0;
  std::istringstream lines(codes);
  for (std::string line; std::getline(lines, line);) {
    // Without a carriage return rfind gives npos, and npos + 1 wraps to 0, so the whole line is
    // compared. With one, only the text after the last redraw counts.
    ok += line.substr(line.rfind('\r') + 1) == "200" ? 1 : 0;  // after any meter redraw
  }
  EXPECT_EQ(ok, 3000u) << codes.substr(0, 2000);
  // Whatever the live analysis skipped, a check of the host's history takes up.
  EXPECT_EQ(WaitFor("SELECT count(*) FROM exchanges WHERE status_code = 200;", "3000"), "3000");
  auto session = runtime_->Session();
  ASSERT_TRUE(session);
  ContractHistory* checks = (*session)->Contracts().Checks();
  // Started only once all 3000 exchanges are stored, so that the check has the complete history
  // before it.
  ASSERT_TRUE(checks->Start({"127.0.0.1:" + std::to_string(port), "", "", false}).second);
  ContractCheck final;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    final = checks->Current().value_or(ContractCheck{});
    if (final.state != kCheckRunning) break;
  }
  // A check still running after 120 seconds fails here too, since its state is then not
  // kCheckDone.
  EXPECT_EQ(final.state, kCheckDone) << final.failure;
  EXPECT_TRUE(runtime_->CloseContext({}));
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE contract_checked = 0;"), "0");
  // Together with no unchecked exchange, exactly 3000 shows that live analysis and history check
  // divided the answers between them: one counted twice would exceed it, one lost would fall
  // short.
  EXPECT_EQ(Sql("SELECT responses FROM contracts WHERE template = '/users/{id}';"), "3000");
  EXPECT_EQ(Sql("SELECT count(*) FROM contracts;"), "1");
}

TEST_F(ContractRecording, AContractOfAnOlderModelIsRefreshedWhenTheWorkspaceOpens) {
  const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  // The value of "meta" is a string that itself holds JSON. The analyzer looks inside it and
  // stores what it finds under paths starting with "meta~", two rows here.
  testing::Origin origin({{"/meta", {json, R"({"meta":"{\"page\":1}"})", 0ms}}});
  for (int i = 0; i < 3; ++i) Curl(Quoted(origin.URL("/meta")));
  EXPECT_EQ(WaitFor("SELECT count(*) FROM contract_fields WHERE path LIKE 'meta~%';", "2"), "2");
  // Closed first, so that the runtime no longer uses the database while the sqlite3 tool rewrites
  // it.
  EXPECT_TRUE(runtime_->CloseContext({}));
  // As an older build left it.
  Sql("DELETE FROM contract_fields WHERE path LIKE 'meta~%'; UPDATE contracts SET "
      "model_version = 0;");
  // No request follows this opening, so the restored version and fields can only come from the
  // refresh working on stored data.
  ASSERT_TRUE(runtime_->OpenWorkspace({}, folder_.string()));
  EXPECT_EQ(WaitFor("SELECT model_version FROM contracts;", "1"), "1");
  EXPECT_EQ(WaitFor("SELECT count(*) FROM contract_fields WHERE path LIKE 'meta~%';", "2"), "2");
}

}  // namespace
}  // namespace dravo::app
