#include "domain/contract/acceptance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/contract/errors.h"

namespace dravo::contract {
namespace {

using ::testing::ElementsAre;

base::Time At(int second) { return base::FromUnixMillis(1'700'000'000'000 + second * 1000LL); }

BaselineField Seen(std::string path, Types accepted, Types observed, std::int64_t seen) {
  BaselineField f;
  f.path = std::move(path);
  f.types = accepted;
  f.required = true;
  f.seen = seen;
  for (std::uint8_t bit = 1; bit < 128; bit <<= 1) {
    if (!observed.Has(Types(bit))) continue;
    TypeSeen t;
    t.type = Types(bit);
    t.seen = seen;
    f.observed.push_back(t);
  }
  return f;
}

Drift DriftOf(std::int64_t id, std::string path, std::string_view kind, Types was, Types now,
              int accepted = 0) {
  Drift d;
  d.id = id;
  d.path = std::move(path);
  d.kind = std::string(kind);
  d.was = was;
  d.now = now;
  d.first_after_exchange = "x" + std::to_string(id);
  if (accepted > 0) d.accepted_at = At(accepted);
  return d;
}

Event EventOf(std::int64_t id, std::string server, int accepted, std::vector<Drift> drifts) {
  Event e;
  e.id = id;
  e.server = std::move(server);
  if (accepted > 0) e.accepted_at = At(accepted);
  e.drifts = std::move(drifts);
  return e;
}

const BaselineField& Find(const Changed& c, std::string_view path) {
  for (const auto& f : c.fields) {
    if (f.path == path) return f;
  }
  ADD_FAILURE() << "no field " << path;
  static BaselineField none;
  return none;
}

TEST(AcceptChangeTest, AddedFieldIsAppendedAndRestoresItsChildren) {
  const std::vector<BaselineField> fields = {
      Seen("id", kNumber, kNumber, 10), Seen("user", Types(), kObject, 10),
      Seen("user.name", Types(), kString, 10), Seen("user.nick", Types(), kString | kNull, 4),
      Seen("user.none", Types(), Types(), 10)};
  const auto fresh =
      AcceptChange(fields, DriftOf(1, "extra", kChangeAdded, Types(), kString | kNumber));
  ASSERT_EQ(fresh.fields.size(), fields.size() + 1);
  EXPECT_EQ(fresh.paths, std::vector<std::string>{"extra"});
  const auto& extra = fresh.fields.back();
  EXPECT_EQ(extra.types, kString | kNumber);
  EXPECT_FALSE(extra.required);
  EXPECT_EQ(extra.first_exchange, "x1");

  const auto parent = AcceptChange(fields, DriftOf(2, "user", kChangeAdded, Types(), kObject));
  EXPECT_THAT(parent.paths, ElementsAre("user", "user.name", "user.nick"));
  EXPECT_EQ(Find(parent, "user.name").types, kString);
  EXPECT_TRUE(Find(parent, "user.name").required);
  EXPECT_EQ(Find(parent, "user.nick").types, kString | kNull);
  EXPECT_FALSE(Find(parent, "user.nick").required);  // seen less often than its parent
  EXPECT_TRUE(Find(parent, "user.none").types.Empty());
}

TEST(AcceptChangeTest, OnlyOpeningEmbeddedJsonRestoresDescendants) {
  const std::vector<BaselineField> fields = {Seen("meta", kString, kString | kJson, 5),
                                             Seen("meta~", Types(), kObject, 5),
                                             Seen("meta~page", Types(), kNumber, 5)};
  const auto json = AcceptChange(fields, DriftOf(1, "meta", kChangeType, kString, kString | kJson));
  EXPECT_THAT(json.paths, ElementsAre("meta", "meta~", "meta~page"));
  EXPECT_EQ(Find(json, "meta").types, kString | kJson);
  EXPECT_EQ(Find(json, "meta~page").types, kNumber);

  const auto plain = AcceptChange(fields, DriftOf(2, "meta", kChangeType, kString, kNumber));
  EXPECT_THAT(plain.paths, ElementsAre("meta"));
  EXPECT_TRUE(Find(plain, "meta~page").types.Empty());

  const auto missing = AcceptChange(fields, DriftOf(3, "meta", kChangeMissing, kString, Types()));
  EXPECT_THAT(missing.paths, ElementsAre("meta"));
  EXPECT_FALSE(Find(missing, "meta").required);
}

TEST(RevertChangeTest, TakesEachKindBack) {
  std::vector<BaselineField> fields = {Seen("a", kString | kNull, kString | kNull, 3)};
  auto null = RevertChange(fields, DriftOf(1, "a", kChangeNull, kString, kString | kNull));
  EXPECT_EQ(null.fields[0].types, kString);

  fields = {Seen("a", kObject, kObject, 3), Seen("a.b", kNumber, kNumber, 3),
            Seen("a.c", Types(), kNumber, 3), Seen("ab", kNumber, kNumber, 3)};
  auto added = RevertChange(fields, DriftOf(2, "a", kChangeAdded, Types(), kObject));
  EXPECT_THAT(added.paths, ElementsAre("a", "a.b"));
  EXPECT_EQ(added.fields.size(), fields.size());
  EXPECT_TRUE(added.fields[0].types.Empty());
  EXPECT_TRUE(added.fields[1].types.Empty());
  EXPECT_EQ(added.fields[3].types, kNumber);  // "ab" is not below "a"

  fields[0].required = false;
  auto missing = RevertChange(fields, DriftOf(3, "a", kChangeMissing, kObject, Types()));
  EXPECT_TRUE(missing.fields[0].required);
  EXPECT_THAT(missing.paths, ElementsAre("a"));
}

TEST(UndoBlockTest, WholeEventRefusals) {
  const Event accepted = EventOf(1, "s1", 10, {DriftOf(1, "a", kChangeType, kString, kNumber, 10)});
  struct Case {
    std::string name;
    Event event;
    std::vector<Event> others;
    std::string_view want;
  } cases[] = {
      {"open", EventOf(1, "s1", 0, {}), {}, kBlockNotAccepted},
      {"alone", accepted, {}, kUndoAllowed},
      {"open on the same server", accepted, {EventOf(2, "s1", 0, {})}, kBlockOpenEvent},
      {"open on another server", accepted, {EventOf(2, "s2", 0, {})}, kUndoAllowed},
      {"later acceptance elsewhere",
       accepted,
       {EventOf(2, "s2", 0, {DriftOf(2, "zzz", kChangeAdded, Types(), kNumber, 11)})},
       kBlockLater},
      {"earlier acceptance",
       accepted,
       {EventOf(2, "s2", 9, {DriftOf(2, "a", kChangeType, kString, kNumber, 9)})},
       kUndoAllowed},
  };
  for (auto& c : cases) {
    std::vector<Event> all = c.others;
    all.push_back(c.event);
    EXPECT_EQ(EventUndoBlock(c.event, all), c.want) << c.name;
  }
  EXPECT_EQ(UndoError(kBlockOpenEvent), kUndoOpenEvent);
  EXPECT_EQ(UndoError("unknown"), kUndoWholeEvent);
  EXPECT_FALSE(UndoError(kUndoAllowed).has_value());
}

TEST(UndoBlockTest, OneDriftIsBlockedOnlyByRelatedLaterAcceptance) {
  const Drift mine = DriftOf(1, "a.b", kChangeType, kString, kNumber, 10);
  const Event open = EventOf(1, "s1", 0, {mine, DriftOf(2, "c", kChangeAdded, Types(), kNumber)});
  struct Case {
    std::string later_path;
    std::string_view want;
  } cases[] = {{"a.b", kBlockLater},
               {"a.b.c", kBlockLater},
               {"a", kBlockLater},
               {"a.bc", kUndoAllowed},
               {"x", kUndoAllowed}};
  for (const auto& c : cases) {
    const Event other =
        EventOf(2, "s2", 0, {DriftOf(3, c.later_path, kChangeType, kString, kNumber, 11)});
    EXPECT_EQ(DriftUndoBlock(open, {open, other}, mine), c.want) << c.later_path;
  }
  EXPECT_EQ(DriftUndoBlock(open, {open}, open.drifts[1]), kBlockNotAccepted);
  const Event whole = EventOf(1, "s1", 10, {mine});
  EXPECT_EQ(DriftUndoBlock(whole, {whole}, mine), kBlockWholeEvent);
}

TEST(RemarkTest, DropsAcceptedPathsAndKeepsTheUnlistedRemainder) {
  Event event = EventOf(1, "s1", 0, {});
  ExchangeMark found{"x", 1, 80, {}};
  for (int i = 0; i < 80; ++i) {
    const std::string path = "p" + std::to_string(i);
    // The first 10 listed and 5 unlisted paths get accepted.
    const bool accepted = i < 10 || (i >= 50 && i < 55);
    event.drifts.push_back(DriftOf(i + 1, path, kChangeType, kString, kNumber, accepted ? 5 : 0));
    if (i < 50) found.paths.push_back({path, std::string(kChangeType), kString, kNumber});
  }
  const ExchangeMark now = Remark(event, found);
  EXPECT_EQ(now.paths.size(), 40u);
  EXPECT_EQ(now.total, 65);
  EXPECT_EQ(now.paths.front().path, "p10");

  for (auto& d : event.drifts) d.accepted_at = {};
  EXPECT_EQ(Remark(event, found).paths, found.paths);
  event.accepted_at = At(6);
  const ExchangeMark cleared = Remark(event, found);
  EXPECT_EQ(cleared.total, 0);
  EXPECT_TRUE(cleared.paths.empty());
  EXPECT_EQ(cleared.exchange, "x");
}

TEST(GroupsTest, OrdersByKindSizeAndTypes) {
  const Event e = EventOf(1, "s", 0,
                          {DriftOf(6, "t1", kChangeType, kNumber, kString),
                           DriftOf(0, "n0", kChangeNull, kNumber, kNumber | kNull),
                           DriftOf(3, "t2", kChangeType, kString, kNumber),
                           DriftOf(2, "m", kChangeMissing, kString, Types()),
                           DriftOf(5, "n1", kChangeNull, kString, kString | kNull),
                           DriftOf(4, "add", kChangeAdded, Types(), kNumber)});
  const auto groups = Groups(e);
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].kind, kChangeMissing);
  EXPECT_EQ(groups[1].kind, kChangeNull);
  ASSERT_EQ(groups[1].drifts.size(), 2u);
  EXPECT_EQ(groups[1].drifts[0].path, "n1");  // stored drifts before unstored ones
  EXPECT_TRUE(groups[1].was.Empty());
  EXPECT_EQ(groups[2].was, kString);  // equal sizes: by the was set
  EXPECT_EQ(groups[3].was, kNumber);
  EXPECT_EQ(groups[4].kind, kChangeAdded);
  EXPECT_EQ(OpenDrifts(e), 6);
}

TEST(LastAcceptedTest, OnlyDriftsOfTheEventsOwnInstant) {
  const Event e = EventOf(1, "s", 9,
                          {DriftOf(1, "a", kChangeType, kString, kNumber, 5),
                           DriftOf(2, "b", kChangeType, kString, kNumber, 9)});
  const auto last = LastAccepted(e);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].path, "b");
  EXPECT_TRUE(LastAccepted(EventOf(2, "s", 0, e.drifts)).empty());
}

}  // namespace
}  // namespace dravo::contract
