/*
 * Checks the contract change view and the rendered page against fixed example inputs. The tests
 * start from ContractChange, alter single fields where a case needs it and compare parts of the
 * view; the last one renders whole pages with and without values. The fixture pins the language,
 * because most expected texts are in English, and the zone passed to the example decides the
 * expected times.
 */
#include <gtest/gtest.h>

#include "l10n/lang.h"
#include "platform/contractreport/examples.h"
#include "platform/contractreport/view.h"

namespace dravo::contractreport {
namespace {

namespace ex = examples;

// The current language is shared state: SetUp stores it and TearDown puts it back, so a test may
// switch it without disturbing later ones.
class ContractReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = l10n::Current();
    l10n::Set("en");
  }
  void TearDown() override { l10n::Set(previous_); }
  static ContractView View(const Input& in) { return BuildContractView("Dravo", "1.2.3", in); }
  std::string previous_;
};

// The pointer to member picks which text of the row is read, so one helper serves the server,
// tone, shape and last columns.
std::vector<std::string> Column(const std::vector<ServerRow>& rows, std::string ServerRow::*field) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.*field);
  return out;
}

TEST_F(ContractReportTest, ServersAreSortedByModelThenByResponsesAfterTheChange) {
  // The input lists the new server second; the sort has to move it to the front and leave the one
  // with its own event at the end, although that one has the most responses after the change.
  ContractView v = View(ex::ContractChange(false, "UTC"));
  // The new server first, then those that answer as before, then the one with its own change.
  EXPECT_EQ(
      Column(v.servers, &ServerRow::server),
      (std::vector<std::string>{"10.0.0.2:443", "10.0.0.1:443", "10.0.0.3:443", "10.0.0.9:443"}));
  EXPECT_EQ(Column(v.servers, &ServerRow::tone),
            (std::vector<std::string>{"warn", "ok", "ok", "muted"}));
  EXPECT_EQ(Column(v.servers, &ServerRow::shape),
            (std::vector<std::string>{"new since 09:00:05", "as before", "as before",
                                      "separate change since Nov 17, 08:00:00"}));
  // Last responses near the change: the time alone on its day, else the day too, else a dash.
  EXPECT_EQ(Column(v.servers, &ServerRow::last),
            (std::vector<std::string>{"11:00:00", "10:00:00", "Nov 16, 11:00:00", "\u2014"}));
  EXPECT_EQ(v.servers[1].before, "1,200");

  // The server that sent nothing after the change and the one with its own change are not
  // "as before" in the headline or the fourth counter.
  EXPECT_EQ(v.headline.str(),
            "Since Nov 18, 09:00:05 server <code>10.0.0.2:443</code> responds differently: 7 "
            "changes. <code>10.0.0.1:443</code> responds as before.");
  // Three fixed counters plus the one for servers that answer as before; its 4 comes from the
  // single old server that still responds.
  ASSERT_EQ(v.metrics.size(), 4u);
  EXPECT_EQ(v.metrics[3].value, "4");
  EXPECT_EQ(v.metrics[3].tone, "ok");
  EXPECT_EQ(v.metrics[3].label.str(), "responses as before, from <code>10.0.0.1:443</code>");
  EXPECT_EQ(v.server_columns[1], "Before 09:00:05");
}

TEST_F(ContractReportTest, CountersAndHeadlinesFollowTheServersThatAnswerAsBefore) {
  Input two = ex::ContractChange(false, "UTC");
  two.servers[2].after = 6;  // 10.0.0.3 now answers after the change too, more than 10.0.0.1
  ContractView v = View(two);
  EXPECT_TRUE(v.headline.str().ends_with(
      "<code>10.0.0.3:443</code>, <code>10.0.0.1:443</code> respond as before."));
  // 4 + 6 responses from the two old servers.
  EXPECT_EQ(v.metrics[3].value, "10");

  Input none = ex::ContractChange(false, "UTC");
  none.servers.erase(none.servers.begin());
  // After the first erase the silent old server has moved to index 1.
  none.servers.erase(none.servers.begin() + 1);  // left: the new server and the other change
  EXPECT_EQ(View(none).metrics.size(), 3u);

  // A server whose address was not recorded, without a tally of its own.
  Input unknown = ex::ContractChange(false, "UTC");
  unknown.event.server.clear();
  // Takes out the tally of the server whose address was just cleared, so Classify has to add the
  // row itself, uncounted.
  unknown.servers.erase(unknown.servers.begin() + 1);
  v = View(unknown);
  EXPECT_EQ(v.headline.str().substr(0, 63),
            "Since Nov 18, 09:00:05 the server responds differently: 7 chang");
  EXPECT_EQ(v.metrics[2].label.str(), "responses with the new model");
  const ServerRow& first = v.servers.front();
  EXPECT_FALSE(first.known);
  EXPECT_EQ(first.server, "address not recorded");
  EXPECT_EQ(first.shape, "new since 09:00:05");
  // Joined into one string, so the check fails if any of the three cells has text.
  EXPECT_EQ(first.before + first.after + first.last, "");
}

TEST_F(ContractReportTest, FindingsAndTablesPerGroupOfChanges) {
  ContractView v = View(ex::ContractChange(false, "UTC"));
  // Seven drifts fall into three groups: five missing, one with another type, one added.
  ASSERT_EQ(v.findings.size(), 3u);
  EXPECT_EQ(v.findings[0].lead, "5 fields missing");
  EXPECT_EQ(v.findings[0].rest.str(),
            " \u2014 <code>a</code>, <code>b</code>, <code>c</code> and 2 more; were in every "
            "response before");
  EXPECT_EQ(v.findings[1].lead, "1 field");
  EXPECT_EQ(v.findings[1].rest.str(), ": number \u2192 string \u2014 <code>id</code>");
  EXPECT_EQ(v.findings[2].rest.str(), " \u2014 <code>&lt;img src=x onerror=alert(1)&gt;</code>");

  ASSERT_EQ(v.groups.size(), 3u);
  EXPECT_EQ(v.groups[1].title, "1 field: number \u2192 string");
  const ChangeRow& added = v.groups[2].rows.front();
  EXPECT_EQ(added.was, "missing");
  EXPECT_EQ(added.now, "string");
  // The table row carries the recorded text as it is, unlike the findings above, which are
  // finished markup.
  EXPECT_EQ(added.after.value, ex::kHostileValue);
  EXPECT_EQ(added.after.type, "string");
}

TEST_F(ContractReportTest, CardsShowTheBodyOrWhyItIsNotThere) {
  ContractView v = View(ex::ContractChange(false, "UTC"));
  ASSERT_EQ(v.exchanges.size(), 2u);
  EXPECT_EQ(v.exchanges[0].title.str(), "Last before");
  EXPECT_EQ(v.exchanges[0].meta.str(),
            "#<code>41</code> \u00b7 Nov 18, 08:59:00 \u00b7 <code>10.0.0.1:443</code>");
  EXPECT_FALSE(v.exchanges[0].lines.empty());
  // Removed by retention: no number, the removal text in place of the body.
  EXPECT_EQ(v.exchanges[1].meta.str(), "Nov 18, 09:00:05 \u00b7 <code>10.0.0.2:443</code>");
  EXPECT_EQ(v.exchanges[1].note,
            "The exchange was removed by cleanup. Time and server are kept in the change.");

  Input hidden = ex::ContractChange(true, "UTC");
  // Without an exchange before the change one card is left. It is still the removed one, and that
  // note wins over the hidden values.
  hidden.before.reset();
  v = View(hidden);
  ASSERT_EQ(v.exchanges.size(), 1u);
  EXPECT_EQ(v.exchanges[0].note,
            "The exchange was removed by cleanup. Time and server are kept in the change.");
  // Now the exchange exists, so the hidden values decide the note.
  hidden.after.exists = true;
  hidden.after.sequence = 42;
  v = View(hidden);
  EXPECT_EQ(v.exchanges[0].note, "Body not saved: exported without values.");
  EXPECT_TRUE(v.exchanges[0].meta.str().starts_with("#<code>42</code>"));
  for (const auto& group : v.groups) {
    for (const auto& row : group.rows) EXPECT_EQ(row.before.value + row.after.value, "");
  }
}

TEST_F(ContractReportTest, AcceptedEventsAndTimesInTheZoneOfTheSnapshot) {
  Input in = ex::ContractChange(false, "Europe/Moscow");
  // 21:30 UTC is 00:30 of the next day in this zone, so the day has to be converted along with the
  // time.
  in.event.accepted_at = ex::At("2026-11-18T21:30:40Z");
  ContractView v = View(in);
  EXPECT_EQ(v.accepted, "Accepted Nov 19, 00:30 \u2014 the new model became the endpoint contract");
  EXPECT_EQ(v.method.back().str(), "Times are local: MSK, UTC+03:00.");
  EXPECT_EQ(v.footer, "Dravo 1.2.3 \u00b7 snapshot Nov 18, 2026, 15:00");
  EXPECT_EQ(v.document_title, "GET /users/{id} \u00b7 200 \u2014 contract");

  // The view takes its texts while it is built, so it has to be built again after the switch.
  l10n::Set("ru");
  v = View(in);
  EXPECT_EQ(v.method.back().str(), "Время местное: MSK, UTC+03:00.");
  EXPECT_EQ(v.lang, "ru");
  EXPECT_EQ(v.findings[0].lead, "5 полей пропали");
}

TEST_F(ContractReportTest, PagesWithAndWithoutValues) {
  auto with = Render("Dravo", "1.2.3", ex::ContractChange(false, "UTC"));
  ASSERT_TRUE(with);
  EXPECT_NE(with->find("<input type=\"checkbox\" id=\"types\">"), std::string::npos);
  EXPECT_NE(with->find(ex::kMarker), std::string::npos);
  EXPECT_NE(with->find("<th>Example after</th>"), std::string::npos);

  auto without = Render("Dravo", "1.2.3", ex::ContractChange(true, "UTC"));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->find("id=\"types\""), std::string::npos);
  EXPECT_EQ(without->find("class=\"tog\""), std::string::npos);
  // The marker is in the example of the id field and in the body before the change, so its absence
  // here covers both.
  EXPECT_EQ(without->find(ex::kMarker), std::string::npos);
  EXPECT_EQ(without->find("<th>Example"), std::string::npos);
  EXPECT_NE(without->find("<p class=\"intro\">Values are not saved in this file.</p>"),
            std::string::npos);

  // Both pages list the hostile field name, and the first also holds the hostile value; neither
  // may appear as a tag.
  for (const std::string* page : {&*with, &*without}) {
    EXPECT_EQ(page->find("<script"), std::string::npos);
    EXPECT_EQ(page->find("<img"), std::string::npos);
    EXPECT_NE(page->find("default-src &#39;none&#39;; style-src &#39;unsafe-inline&#39;"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace dravo::contractreport
