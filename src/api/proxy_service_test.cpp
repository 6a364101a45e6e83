#include "api/proxy_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "api/contract_dto.h"
#include "api/settings_service_test.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "app/traffic/listeners.h"
#include "domain/traffic/id.h"
#include "testing/command.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Shell(const std::string& command) { return dravo::testing::Shell(command).output; }

base::json::Document Parse(const std::string& json) {
  auto doc = base::json::Document::Parse(json);
  EXPECT_TRUE(doc) << json;
  return doc ? std::move(*doc) : *base::json::Document::Parse("null");
}

// A completed plain GET of http://host/ started at `at`, as the proxy hands it over.
traffic::Exchange ProxiedGet(std::string host, base::Time at) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTP;
  e.state = traffic::kStateCompleted;
  e.request.method = "GET";
  e.request.url = traffic::URL{.scheme = "http", .host = std::move(host), .path = "/"};
  e.started_at = at;
  return e;
}

class ProxyServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    testing::RuntimeTest::SetUp();
    port_ = app::testing::FreePort();
    ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) { c.proxy.port = port_; }));
    service_ = std::make_unique<ProxyService>(*runtime_, broadcast_);
    service_->Bind(methods_);
  }

  void Open(const std::string& name = "space") {
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder(name).string()));
  }

  l10n::Result<std::string> Try(std::string_view method, std::string_view args = "[]") {
    return methods_.Call("ProxyService", method, args);
  }

  // The first event of that name, waiting for it up to `wait` (at least one look).
  std::optional<testing::Event> WaitFor(std::string_view name,
                                        std::chrono::milliseconds wait = 10s) {
    for (auto until = std::chrono::steady_clock::now() + wait;; std::this_thread::sleep_for(20ms)) {
      for (auto& event : broadcast_.Events()) {
        if (event.name == name) return event;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    }
  }

  int port_ = 0;
  std::unique_ptr<ProxyService> service_;
};

TEST_F(ProxyServiceTest, WithoutAWorkspaceNothingStartsAndNoRulesAreRead) {
  const std::string state = Call("ProxyService", "State", "[]");
  EXPECT_EQ(Parse(state).Root().Find("address")->AsString(), "127.0.0.1:" + std::to_string(port_));
  // A proxy that never ran started at the zero time.
  EXPECT_EQ(Parse(state).Root().Find("startedAt")->AsString(), "0001-01-01T00:00:00Z") << state;

  auto started = Try("Start");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().Is(app::kNeedsWorkspace));
  EXPECT_TRUE(Try("CaptureRules").error().Is(app::kNoWorkspace));
  EXPECT_TRUE(
      Try("SetCaptureRules", R"([{"mode":"all","hosts":[]}])").error().Is(app::kNoWorkspace));
  EXPECT_TRUE(broadcast_.Events().empty());
}

TEST_F(ProxyServiceTest, StartAndStopAnnounceTheNewState) {
  Open();
  const std::string started = Call("ProxyService", "Start", "[]");
  EXPECT_TRUE(Parse(started).Root().Find("running")->AsBool()) << started;
  // Starting a running proxy answers its state and still announces it.
  const std::string again = Call("ProxyService", "Start", "[]");
  EXPECT_TRUE(Parse(again).Root().Find("running")->AsBool());
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "proxy:state-changed");
  EXPECT_EQ(events[0].data, std::vector<std::string>{started});
  EXPECT_EQ(events[1].data, std::vector<std::string>{again});
  EXPECT_EQ(Call("ProxyService", "State", "[]"), again);

  broadcast_.Clear();
  const std::string stopped = Call("ProxyService", "Stop", "[]");
  EXPECT_FALSE(Parse(stopped).Root().Find("running")->AsBool());
  EXPECT_EQ(broadcast_.Names(), std::vector<std::string>{"proxy:state-changed"});
}

TEST_F(ProxyServiceTest, AStartOnABusyPortFailsSilently) {
  Open();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  auto started = Try("Start");
  ::close(fd);
  ASSERT_FALSE(started);
  EXPECT_FALSE(runtime_->Proxy().State().running);
  EXPECT_TRUE(broadcast_.Events().empty());
}

TEST_F(ProxyServiceTest, SavedTrafficMessagesAndPruningBecomeEvents) {
  app::testing::Origin origin(
      {{"/hello", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "hello", 0ms}}});
  Open();
  // An exchange older than the retention period goes at the next pass.
  runtime_->Accept(ProxiedGet("old.test", base::Now() - std::chrono::hours(24 * 30)));
  ASSERT_TRUE(WaitFor("proxy:exchanges"));
  runtime_->ApplyRetention();
  auto pruned = WaitFor("proxy:traffic-pruned");
  ASSERT_TRUE(pruned);
  auto pruned_doc = Parse(pruned->data.at(0));
  EXPECT_EQ(pruned_doc.Root().Find("workspaceId")->AsString(), runtime_->Current()->id);
  EXPECT_EQ(pruned_doc.Root().Find("count")->AsInt(), 1);
  EXPECT_GT(pruned_doc.Root().Find("through")->AsInt(), 0);
  EXPECT_EQ(pruned_doc.Root().Size(), 3u);  // the freed body files stay inside

  broadcast_.Clear();
  ASSERT_TRUE(Try("Start"));
  const std::string out =
      Shell("curl -sS --max-time 20 -x http://127.0.0.1:" + std::to_string(port_) + " '" +
            origin.URL("/hello") + "'");
  ASSERT_EQ(out, "hello");

  auto exchanges = WaitFor("proxy:exchanges");
  ASSERT_TRUE(exchanges);
  ASSERT_EQ(exchanges->data.size(), 1u);
  auto doc = Parse(exchanges->data[0]);
  ASSERT_EQ(doc.Root().kind(), base::json::Node::Kind::kArray);
  ASSERT_GE(doc.Root().Size(), 1u);
  const auto summary = doc.Root().Item(doc.Root().Size() - 1);
  EXPECT_EQ(summary.Find("path")->AsString(), "/hello");
  EXPECT_EQ(summary.Find("statusCode")->AsInt(), 200);
  EXPECT_GT(summary.Find("sequence")->AsInt(), 0);
  const std::string id(summary.Find("id")->AsString());

  traffic::Message message;
  message.exchange_id = traffic::ID(id);
  message.sequence = 1;
  message.direction = traffic::kDirectionIn;
  message.kind = traffic::kMessageText;
  message.body = "hi";
  message.size = 2;
  runtime_->AcceptMessages(message.exchange_id, {message});
  auto messages = WaitFor("proxy:messages");
  ASSERT_TRUE(messages);
  auto payload = Parse(messages->data.at(0));
  EXPECT_EQ(payload.Root().Find("exchangeId")->AsString(), id);
  ASSERT_EQ(payload.Root().Find("messages")->Size(), 1u);
  EXPECT_EQ(payload.Root().Find("messages")->Item(0).Find("body")->AsString(), "hi");
  EXPECT_EQ(payload.Root().Find("messages")->Item(0).Find("direction")->AsString(), "in");

  // The stream's totals, saved when it ends, reach the page too.
  runtime_->AcceptStream(message.exchange_id, traffic::Stream{.messages_in = 3,
                                                              .messages_out = 1,
                                                              .bytes_in = 30,
                                                              .bytes_out = 4,
                                                              .duration = 2'500'000'000});
  auto stream = WaitFor("proxy:stream");
  ASSERT_TRUE(stream);
  auto totals = Parse(stream->data.at(0));
  EXPECT_EQ(totals.Root().Find("exchangeId")->AsString(), id);
  EXPECT_EQ(totals.Root().Find("stream")->Find("messagesIn")->AsInt(), 3);
  EXPECT_EQ(totals.Root().Find("stream")->Find("messagesOut")->AsInt(), 1);
  EXPECT_EQ(totals.Root().Find("stream")->Find("bytesIn")->AsInt(), 30);
  EXPECT_EQ(totals.Root().Find("stream")->Find("durationMs")->AsDouble(), 2500);
}

TEST_F(ProxyServiceTest, SavedBatchesAreEncodedOnlyWhileAPageListens) {
  Open();
  // The service hears of every batch before this later listener does.
  std::promise<void> saved;
  std::once_flag once;
  auto heard = runtime_->Events().Subscribe<app::ExchangesRecorded>(
      [&](const app::ExchangesRecorded&) { std::call_once(once, [&] { saved.set_value(); }); });
  broadcast_.SetListening(false);
  runtime_->Accept(ProxiedGet("unseen.test", base::Now()));
  ASSERT_EQ(saved.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(WaitFor("proxy:exchanges", 0ms));

  broadcast_.SetListening(true);
  runtime_->Accept(ProxiedGet("seen.test", base::Now()));
  auto event = WaitFor("proxy:exchanges");
  ASSERT_TRUE(event);
  auto doc = Parse(event->data.at(0));
  ASSERT_EQ(doc.Root().Size(), 1u);
  EXPECT_EQ(doc.Root().Item(0).Find("host")->AsString(), "seen.test");
}

TEST(ProxyServiceEvents, ABatchKeepsItsOrderAndMarksReplacedRows) {
  traffic::Exchange exchange;
  exchange.id = traffic::ID("a");
  exchange.state = traffic::kStateCompleted;
  exchange.request.method = "GET";
  std::vector<traffic::Record> records(2);
  records[0] = {.sequence = 7, .exchange = exchange};
  exchange.id = traffic::ID("b");
  exchange.intervention = traffic::kInterventionPaused;
  records[1] = {
      .sequence = 3, .exchange = exchange, .updated = true, .bookmark = traffic::Bookmark("red")};
  auto summaries = ToPublishedSummaries(records);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].id, "a");
  EXPECT_EQ(summaries[0].sequence, 7);
  EXPECT_FALSE(summaries[0].updated);
  EXPECT_EQ(summaries[1].id, "b");
  EXPECT_EQ(summaries[1].sequence, 3);
  EXPECT_EQ(summaries[1].bookmark, "red");
  EXPECT_TRUE(summaries[1].updated);
  EXPECT_NE(base::json::Marshal(summaries[1])->find(R"("updated":true)"), std::string::npos);
  EXPECT_EQ(base::json::Marshal(ToPublishedSummaries({})).value(), "[]");
}

TEST(ProxyServiceEvents, ContractPayloads) {
  app::ContractChange change;
  change.embedded_json.push_back(
      {.exchange = traffic::ID("e1"), .json = {.total = 4, .paths = {"a", "b.c", "d"}}});
  EXPECT_EQ(base::json::Marshal(ToContractChangedDTO("w1", change)).value(),
            R"({"workspaceId":"w1","exchanges":[],"contracts":[],)"
            R"("embeddedJson":[{"id":"e1","paths":["a","b.c","d"],"total":4}]})");

  // Marks show their first three paths; a contract counts only its open events and changes.
  contract::ExchangeMark mark;
  mark.exchange = "e2";
  mark.event_id = 5;
  mark.total = 4;
  for (std::string path : {"a", "b", "c", "d"}) {
    mark.paths.push_back({path, "added", {}, contract::kNumber | contract::kNull});
  }
  contract::Contract formed;
  formed.id = 3;
  formed.key = contract::Key::Of("api.test", "get", "/users/{id}", 200);
  formed.responses = 4;
  formed.formed_at = base::FromUnixMillis(1);
  contract::Event open, accepted;
  open.drifts.resize(3);
  open.drifts[0].accepted_at = base::FromUnixMillis(2);
  accepted.accepted_at = base::FromUnixMillis(2);
  accepted.drifts.resize(2);
  formed.events = {open, accepted};
  app::ContractChange found;
  found.marks = {mark};
  found.contracts = {formed};
  EXPECT_EQ(base::json::Marshal(ToContractChangedDTO("w1", found)).value(),
            R"({"workspaceId":"w1","exchanges":[{"id":"e2","eventId":5,"drift":4,"paths":[)"
            R"({"path":"a","kind":"added","was":[],"now":["number","null"]},)"
            R"({"path":"b","kind":"added","was":[],"now":["number","null"]},)"
            R"({"path":"c","kind":"added","was":[],"now":["number","null"]}]}],)"
            R"("contracts":[{"id":3,"host":"api.test","method":"GET","template":"/users/{id}",)"
            R"("status":200,"responses":4,"formed":true,"events":1,"changes":2}],)"
            R"("embeddedJson":[]})");
  EXPECT_EQ(base::json::Marshal(ToContractCheckDTO("w1", {})).value(),
            R"({"workspaceId":"w1","state":"","scope":{"host":"","template":"","method":"",)"
            R"("exact":false},"done":0,"total":0,"endpoints":0,"first":null,"failure":""})");
}

TEST_F(ProxyServiceTest, CaptureRulesAreStoredNormalisedAndRefusalsChangeNothing) {
  Open();
  const std::string set = Call("ProxyService", "SetCaptureRules",
                               R"([{"mode":"include","hosts":["API.Example.com"]}])");
  EXPECT_EQ(set, R"({"mode":"include","hosts":["api.example.com"]})");
  EXPECT_EQ(Call("ProxyService", "CaptureRules", "[]"), set);
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proxy:state-changed");
  EXPECT_EQ(events[0].data, std::vector<std::string>{Call("ProxyService", "State", "[]")});

  broadcast_.Clear();
  for (const char* refused :
       {R"([{"mode":"sometimes","hosts":[]}])", R"([{"mode":"include","hosts":[]}])"}) {
    EXPECT_FALSE(Try("SetCaptureRules", refused)) << refused;
  }
  EXPECT_TRUE(broadcast_.Events().empty());
  EXPECT_EQ(Call("ProxyService", "CaptureRules", "[]"), set);

  EXPECT_EQ(Call("ProxyService", "SetCaptureRules", R"([{"mode":"all"}])"),
            R"({"mode":"all","hosts":[]})");
  EXPECT_EQ(Call("ProxyService", "CaptureRules", "[]"), R"({"mode":"all","hosts":[]})");
}

TEST_F(ProxyServiceTest, NetworkAccessOpensTheListenAddressAndAnnouncesSettings) {
  auto network = Parse(Call("ProxyService", "Network", "[]"));
  EXPECT_FALSE(network.Root().Find("enabled")->AsBool());
  EXPECT_EQ(network.Root().Find("port")->AsInt(), port_);
  EXPECT_EQ(network.Root().Find("addresses")->kind(), base::json::Node::Kind::kArray);
  EXPECT_EQ(network.Root().Find("setupHost")->AsString(), "dravo.cert");
  const std::size_t addresses = network.Root().Find("addresses")->Size();

  const std::string state = Call("ProxyService", "SetNetworkAccess", "[true]");
  EXPECT_TRUE(Parse(state).Root().Find("network")->AsBool()) << state;
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "proxy:state-changed");
  EXPECT_EQ(events[0].data, std::vector<std::string>{state});
  EXPECT_EQ(events[1].name, "settings:changed");
  auto settings = Parse(events[1].data.at(0));
  EXPECT_EQ(settings.Root().Find("proxy")->Find("listenAddress")->AsString(), "0.0.0.0");

  network = Parse(Call("ProxyService", "Network", "[]"));
  EXPECT_TRUE(network.Root().Find("enabled")->AsBool());
  EXPECT_EQ(network.Root().Find("addresses")->Size(), addresses);

  broadcast_.Clear();
  EXPECT_FALSE(
      Parse(Call("ProxyService", "SetNetworkAccess", "[false]")).Root().Find("network")->AsBool());
  EXPECT_EQ(broadcast_.Names(),
            (std::vector<std::string>{"proxy:state-changed", "settings:changed"}));
  EXPECT_EQ(runtime_->Config().Current().proxy.listen_address, "127.0.0.1");
  EXPECT_TRUE(Try("SetNetworkAccess", R"(["yes"])").error().Message().starts_with("argument"));
}

TEST_F(ProxyServiceTest, TheRootCertificateIsTrustedAndUntrustedInTheUserStore) {
  const std::string certificate = Call("ProxyService", "Certificate", "[]");
  auto doc = Parse(certificate);
  EXPECT_TRUE(doc.Root().Find("exists")->AsBool()) << certificate;
  EXPECT_FALSE(doc.Root().Find("trusted")->AsBool()) << certificate;
  EXPECT_TRUE(fs::exists(std::string(doc.Root().Find("filePath")->AsString())));

  auto installed = Try("InstallCertificate");
  ASSERT_TRUE(installed) << installed.error().Message();
  EXPECT_TRUE(Parse(*installed).Root().Find("trusted")->AsBool()) << *installed;
  auto removed = Try("UninstallCertificate");
  ASSERT_TRUE(removed) << removed.error().Message();
  EXPECT_FALSE(Parse(*removed).Root().Find("trusted")->AsBool()) << *removed;
  EXPECT_TRUE(broadcast_.Events().empty());
}

}  // namespace
}  // namespace dravo::api
