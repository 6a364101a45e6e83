#include "l10n/phrase.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "l10n/error.h"
#include "l10n/lang.h"

namespace dravo::l10n {
namespace {

TEST(PhraseTest, KeyedPhrasesReRender) {
  Set("en");
  Phrase p = Phrase::New("platform.safefs.error.create", {{"file", "a"}});
  EXPECT_EQ(p.text(), "couldn’t create a");
  Set("ru");
  EXPECT_EQ(p.String(), "не удалось создать a");
  EXPECT_EQ(p.text(), "couldn’t create a");
  EXPECT_EQ(PhraseIn("en", p), "couldn’t create a");
  Set("en");
  Phrase unknown = Phrase::Restore("no.such.key", {}, "stored");
  EXPECT_FALSE(unknown.Known());
  EXPECT_EQ(unknown.String(), "stored");
}

// A failure recorded in one language reads wholly in the language it is read in: its `error`,
// made from another phrase, is rendered again from that phrase's key in `reason`.
TEST(PhraseTest, AnErrorMadeFromAPhraseRendersFromItsKey) {
  Set("en");
  const Phrase refused =
      Phrase::New("requester.connect-server", {{"error", "the server refused the connection"},
                                               {"reason", "platform.libcurl.failure.refused"}});
  struct Case {
    std::string what;
    Phrase phrase;
    std::string ru;
  } cases[] = {
      {"recorded in English", refused,
       "не удалось подключиться к серверу: сервер отклонил подключение"},
      {"read back from storage", Phrase::Restore(refused.key(), refused.args(), refused.text()),
       "не удалось подключиться к серверу: сервер отклонил подключение"},
      {"an inner argument kept beside it",
       Phrase::Restore("requester.connect-server",
                       {{"error", "the transfer failed (error 7)"},
                        {"reason", "platform.libcurl.failure.other"},
                        {"code", 7}},
                       ""),
       "не удалось подключиться к серверу: передача не удалась (ошибка 7)"},
      {"an older text without the inner argument stays",
       Phrase::Restore("requester.connect-server",
                       {{"error", "the transfer failed (error 7)"},
                        {"reason", "platform.libcurl.failure.other"}},
                       ""),
       "не удалось подключиться к серверу: the transfer failed (error 7)"},
      {"no reason", Phrase::New("requester.connect-server", {{"error", "tls: bad record MAC"}}),
       "не удалось подключиться к серверу: tls: bad record MAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Set("ru");
    EXPECT_EQ(c.phrase.String(), c.ru);
    Set("en");
    EXPECT_EQ(PhraseIn("ru", c.phrase), c.ru);
  }
  // Recorded in Russian, read in English.
  Set("ru");
  const Phrase russian = Phrase::New(
      "requester.connect-server",
      {{"error", "сервер отклонил подключение"}, {"reason", "platform.libcurl.failure.refused"}});
  Set("en");
  EXPECT_EQ(russian.String(), "couldn’t connect to the server: the server refused the connection");
}

TEST(PhraseTest, PhraseOfErrors) {
  Set("en");
  Error plain = Error::New("platform.safefs.error.create", {{"file", "a"}});
  Phrase p = PhraseOf(plain);
  EXPECT_EQ(p.key(), "platform.safefs.error.create");
  Error wrapped =
      Error::Wrap(Error::Os("open", "a", ENOENT), "platform.safefs.error.create", {{"file", "a"}});
  Phrase w = PhraseOf(wrapped);
  EXPECT_TRUE(w.key().empty());
  EXPECT_EQ(w.text(), "couldn’t create a: open a: no such file or directory");
  Phrase s = PhraseOf(Error::Sentinel("platform.filelock.error.lock-busy"));
  EXPECT_EQ(s.key(), "platform.filelock.error.lock-busy");
  EXPECT_EQ(s.text(), "lock is busy");
  EXPECT_TRUE(PhraseOf(nullptr).IsZero());
}

TEST(PhraseTest, Same) {
  EXPECT_TRUE(Phrase::New("k.a", {{"n", 5}}).Same(Phrase::New("k.a", {{"n", 5.0}})));
  EXPECT_FALSE(Phrase::New("k.a", {{"n", 5}}).Same(Phrase::New("k.a", {{"n", "5"}})));
  EXPECT_FALSE(Phrase::New("k.a", {{"n", 5}}).Same(Phrase::New("k.a", {{"n", 5}, {"m", 1}})));
  EXPECT_TRUE(Phrase::Literal("x").Same(Phrase::Literal("x")));
  Phrase keyed = Phrase::New("platform.safefs.error.not-folder");
  EXPECT_FALSE(keyed.Same(Phrase::Literal(keyed.text())));
  EXPECT_EQ(NormalizeArgs({{"b", true}}).at("b"), Arg("true"));
}

TEST(PhraseTest, Sentence) {
  EXPECT_EQ(Sentence("host = example.com"), "host = example.com");
  EXPECT_EQ(Sentence("connection refused"), "Connection refused");
  EXPECT_EQ(Sentence("ошибка сети"), "Ошибка сети");
  EXPECT_EQ(Sentence("two words = x"), "Two words = x");
  EXPECT_EQ(Sentence(""), "");
}

}  // namespace
}  // namespace dravo::l10n
