#include "platform/storage/vault/monitor_entry.h"

#include <gtest/gtest.h>

#include "domain/uptime/errors.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {
namespace {

MonitorEntry RequestMonitor() {
  MonitorEntry entry;
  entry.id = uptime::MonitorID("m1");
  entry.name = "  Orders API ";
  entry.request = apiclient::NewRequest(apiclient::RequestID(), "ignored");
  entry.request.url = "https://api.test/orders";
  entry.assertions = {{"status", "", "", "200-299"}};
  return Normalize(entry);
}

std::string Encoded(const MonitorEntry& entry) {
  auto bytes = EncodeJSON("x.monitor.json", entry);
  EXPECT_TRUE(bytes) << bytes.error().Message();
  return bytes.value_or("");
}

// The keys of a file in order, one a line, without the request's inside.
std::vector<std::string> TopKeys(const std::string& json) {
  auto doc = base::json::Document::Parse(json);
  EXPECT_TRUE(doc);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < doc->Root().Size(); ++i) keys.emplace_back(doc->Root().KeyAt(i));
  return keys;
}

TEST(MonitorEntryTest, DefaultsStayOutOfTheFileAndKeysKeepTheirOrder) {
  MonitorEntry plain = RequestMonitor();
  EXPECT_EQ(TopKeys(Encoded(plain)),
            (std::vector<std::string>{"id", "name", "intervalSeconds", "retries",
                                      "retryIntervalSeconds", "assertions", "request"}));
  EXPECT_EQ(plain.request.name, "Orders API");  // named after the monitor

  MonitorEntry full = plain;
  full.environment_id = "env";
  full.slow_ms = 800;
  full.certificate_days = 14;
  full.ignore_shape = true;
  full.paused = true;
  EXPECT_EQ(TopKeys(Encoded(full)),
            (std::vector<std::string>{"id", "name", "environmentId", "intervalSeconds", "retries",
                                      "retryIntervalSeconds", "slowMs", "certificateDays",
                                      "ignoreShape", "assertions", "paused", "request"}));

  full.chain = "c1";
  full = Normalize(full);
  const std::string chain = Encoded(full);
  EXPECT_EQ(TopKeys(chain).back(), "chain");
  EXPECT_NE(chain.find("\"assertions\": []"), std::string::npos) << chain;

  // Folder and revision are not stored; everything else comes back as it was.
  full.folder = "api";
  full.revision = "abc";
  MonitorEntry back;
  ASSERT_TRUE(base::json::Unmarshal(chain, back));
  full.folder.clear();
  full.revision.clear();
  EXPECT_EQ(back, full);
  EXPECT_TRUE(chain.ends_with("}\n"));
}

TEST(MonitorEntryTest, AChainMonitorLosesRequestAndAssertions) {
  MonitorEntry read;
  ASSERT_TRUE(base::json::Unmarshal(R"({"id":"m1","name":"Flow","chain":" c9 ",
      "assertions":[{"kind":"status","value":"200"}],
      "request":{"name":"x","method":"post","url":"https://api.test"}})",
                                    read));
  MonitorEntry entry = Normalize(read);
  EXPECT_TRUE(entry.IsChain());
  EXPECT_EQ(entry.chain, "c9");
  EXPECT_TRUE(entry.assertions.empty());
  EXPECT_EQ(entry.request, apiclient::Request{});
  EXPECT_EQ(TopKeys(Encoded(entry)).back(), "chain");
  EXPECT_EQ(entry.interval_seconds, 60);
}

TEST(MonitorEntryTest, ValidationChecksTheMonitorThenItsRequest) {
  MonitorEntry unnamed = RequestMonitor();
  unnamed.name = " ";
  ASSERT_FALSE(Validate(Normalize(unnamed)));
  EXPECT_TRUE(Validate(Normalize(unnamed)).error().Is(uptime::kNameEmpty));

  MonitorEntry bad_method = RequestMonitor();
  bad_method.request.method = "FETCH";
  EXPECT_FALSE(Validate(Normalize(bad_method)));

  MonitorEntry chain = bad_method;
  chain.chain = "c1";
  EXPECT_TRUE(Validate(Normalize(chain)));  // the request is gone, so is its problem
}

}  // namespace
}  // namespace dravo::vault
