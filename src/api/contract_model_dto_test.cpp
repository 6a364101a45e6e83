/*
 * Checks how contract evidence and response models turn into DTOs, mostly by comparing single
 * fields and once by comparing the whole JSON text. `At` and `EventOf` build events on a fixed
 * time scale, so expected orders and counts follow from small numbers in the test. The evidence is
 * converted again after a change to it, which shows what the result depends on.
 */
#include "api/contract_model_dto.h"

#include <gtest/gtest.h>

#include "api/common_dto.h"

namespace dravo::api {
namespace {

// Seconds count from a fixed instant, so no test depends on the clock; `At(10)` is
// 1'700'000'010'000 ms. The `LL` keeps the product out of `int` range limits.
base::Time At(int second) { return base::FromUnixMillis(1'700'000'000'000 + second * 1000LL); }

// An `accepted` of 0 leaves the event open. Drift ids are `id * 10 + i`, so event 1 with three
// drifts gets 10, 11 and 12; ten or more drifts would run into the next event's ids.
contract::Event EventOf(std::int64_t id, std::string server, int started, int accepted, int drifts,
                        int accepted_drifts) {
  contract::Event e;
  e.id = id;
  e.server = std::move(server);
  e.started_at = At(started);
  if (accepted > 0) e.accepted_at = At(accepted);
  for (int i = 0; i < drifts; ++i) {
    contract::Drift d;
    d.id = id * 10 + i;
    d.path = "p" + std::to_string(i);
    d.kind = std::string(contract::kChangeAdded);
    d.now = contract::kString | contract::kNull;
    // The first `accepted_drifts` changes are accepted even in an open event, which then uses
    // second 5.
    if (i < accepted_drifts) d.accepted_at = At(accepted > 0 ? accepted : 5);
    e.drifts.push_back(d);
  }
  return e;
}

TEST(ContractDriftDTOTest, OrdersEventsCountsOpenChangesAndFindsTheSteadyServer) {
  app::ContractEvidence evidence;
  auto& c = evidence.contract;
  c.id = 7;
  // Event 1 has 3 - 1 = 2 open changes and event 3 has one, hence `open` is 3 below. Server "old"
  // has accepted events only and so stays out of `changed_servers`.
  c.events = {EventOf(1, "a", 10, 0, 3, 1), EventOf(2, "old", 1, 4, 1, 1),
              EventOf(3, "b", 20, 0, 1, 0), EventOf(4, "old", 2, 8, 1, 1)};
  c.last_match = {"x", At(30), "c"};
  const auto dto = ToContractDriftDTO(evidence);
  ASSERT_EQ(dto.open_events.size(), 2u);
  EXPECT_EQ(dto.open_events[0].id, 3);  // newest start first
  EXPECT_EQ(dto.open_events[1].open, 2);
  EXPECT_EQ(dto.open_events[1].total, 3);
  EXPECT_EQ(dto.open, 3);
  ASSERT_EQ(dto.accepted.size(), 2u);
  EXPECT_EQ(dto.accepted[0].id, 4);  // latest acceptance first
  EXPECT_EQ(dto.last_accepted_at, TimeText(At(8)));
  EXPECT_EQ(dto.changed_servers, (Names{"b", "a"}));
  EXPECT_EQ(dto.steady_server, "c");
  EXPECT_EQ(dto.open_events[1].groups.at(0).changes.at(0).was, Names{});
  EXPECT_EQ(dto.open_events[1].groups.at(0).changes.at(0).now, (Names{"string", "null"}));

  c.last_match.server = "a";
  EXPECT_EQ(ToContractDriftDTO(evidence).steady_server, "");
  c.events = {};
  const auto none = ToContractDriftDTO(evidence);
  EXPECT_EQ(none.last_accepted_at, "");
  EXPECT_EQ(*base::json::Marshal(none.accepted), "[]");
}

TEST(ContractDriftDTOTest, SightingsExistOnlyForRecordedExchanges) {
  app::ContractEvidence evidence;
  auto e = EventOf(1, "a", 10, 0, 1, 0);
  e.first_after_exchange = "kept";
  e.last_before_exchange = "";
  evidence.contract.events = {e};
  evidence.sequences = {{"kept", 42}, {"", 9}};
  const auto dto = ToContractDriftDTO(evidence);
  EXPECT_TRUE(dto.open_events[0].first_after.exists);
  EXPECT_EQ(dto.open_events[0].first_after.sequence, 42);
  EXPECT_FALSE(dto.open_events[0].last_before.exists);
  EXPECT_EQ(dto.open_events[0].last_before.sequence, 0);
}

TEST(ResponseModelDTOTest, WithoutAnEventEveryKeyIsStillWritten) {
  app::ResponseModel model;
  model.exchange.id = traffic::ID("x1");
  model.shape = *contract::Parse(R"({"a":1})");
  contract::Drift d;
  d.path = "a";
  d.kind = std::string(contract::kChangeType);
  model.fields = contract::Model(contract::Contract{}, model.shape, std::vector{d});
  const auto text = *base::json::Marshal(ToResponseModelDTO(model));
  // Compares the exact text, so a renamed, reordered or dropped key fails here.
  EXPECT_EQ(text,
            R"({"exchangeId":"x1","rootTypes":["object"],"partial":{"body":false,"depth":false,)"
            R"("paths":false,"limitBytes":8388608},"contract":null,"analyzed":false,"event":null,)"
            R"("changes":0,"open":0,"groups":[],"fields":[{"path":"a","name":"a","depth":0,)"
            R"("types":["number"],"count":1,"of":0,"members":0,"items":0,"example":"1",)"
            R"("optional":false,"seen":0,"present":true,"change":null}]})");
}

}  // namespace
}  // namespace dravo::api
