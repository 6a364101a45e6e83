// Failure texts of hosts probed for real on loopback (a closed port, plain HTTP, servers that
// close, reset, stay silent or demand a client certificate, a policy, a resolver seam) and of
// root-store download failures, in English and Russian.

#include "app/certchecks/failure_texts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/scope_guard.h"
#include "l10n/lang.h"
#include "platform/libcurl/get.h"
#include "platform/network/fault.h"
#include "platform/network/system.h"
#include "platform/rootstores/errors.h"
#include "platform/tlsprobe/errors.h"
#include "platform/tlsprobe/peers_test_support.h"
#include "platform/tlsprobe/prober.h"
#include "testing/loopback.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using network::Fault;
using network::FaultError;
using tlsprobe::test::Peer;
using tlsprobe::test::RawServer;

struct Texts {
  std::string en;
  std::string ru;
};

// Runs `check` in English, then in Russian.
template <class F>
void InBothLanguages(F check) {
  auto restore = base::ScopeGuard([] { l10n::Set("en"); });
  l10n::Set("en");
  check(true);
  l10n::Set("ru");
  check(false);
}

network::Resolver Seam(std::shared_ptr<std::atomic<bool>> release) {
  return [release](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    if (host == "missing.test") return std::unexpected(network::NoSuchHost(host));
    if (host == "empty.test") return std::vector<network::Address>{};
    if (host == "stuck.test") {
      while (!release->load()) ::usleep(10'000);
    }
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  };
}

TEST(HostFailure, ProbedFailuresInBothLanguages) {
  const auto& pki = tlsprobe::test::Certificates();
  RawServer closing(RawServer::Mode::kClose);
  RawServer resetting(RawServer::Mode::kReset);
  RawServer silent(RawServer::Mode::kSilent);
  Peer http({"python3", "-m", "http.server", "{port}", "--bind", "127.0.0.1"});
  Peer demanding(tlsprobe::test::TlsServer(pki.File("valid.pem"), pki.File("valid.key"),
                                           {"-tls1_2", "-Verify", "1"}));
  ASSERT_TRUE(http.ready());
  ASSERT_TRUE(demanding.ready());
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto unblock = base::ScopeGuard([release] { release->store(true); });

  tlsprobe::Prober prober;
  prober.timeout = 3s;
  prober.resolver = Seam(release);
  tlsprobe::Prober guarded = prober;
  guarded.egress =
      std::make_shared<egress::Policy>(std::vector<network::Prefix>{}, std::vector<std::string>{});
  std::stop_source stopped;
  stopped.request_stop();

  struct Case {
    const char* name;
    const tlsprobe::Prober* prober;
    base::Context ctx;
    tlsprobe::Target target;
    Texts message;
    bool hinted;
  };
  const base::Context bg = base::Context::Background();
  const std::vector<Case> cases = {
      {"not found",
       &prober,
       bg,
       {"missing.test", 443},
       {"DNS didn’t respond", "DNS не ответил"},
       true},
      {"lookup timed out",
       &prober,
       bg,
       {"stuck.test", 443},
       {"DNS didn’t respond", "DNS не ответил"},
       true},
      {"closed port",
       &prober,
       bg,
       {"127.0.0.1", testing::FreePort()},
       {"Connection refused", "В соединении отказано"},
       true},
      {"plain HTTP",
       &prober,
       bg,
       {"127.0.0.1", http.port()},
       {"Server doesn’t speak TLS", "Сервер не поддерживает TLS"},
       false},
      {"closes at once",
       &prober,
       bg,
       {"127.0.0.1", closing.port()},
       {"Server reset the connection", "Сервер сбросил соединение"},
       true},
      {"resets at once",
       &prober,
       bg,
       {"127.0.0.1", resetting.port()},
       {"Server reset the connection", "Сервер сбросил соединение"},
       true},
      {"client certificate demanded",
       &prober,
       bg,
       {"127.0.0.1", demanding.port()},
       {"Server rejected the TLS connection", "Сервер отклонил TLS-соединение"},
       true},
      {"silent",
       &prober,
       bg,
       {"127.0.0.1", silent.port()},
       {"No response within 3 s", "Нет ответа за 3 секунды"},
       false},
      {"no addresses",
       &prober,
       bg,
       {"empty.test", 443},
       {"Host has no addresses", "У хоста нет адресов"},
       false},
      {"canceled",
       &prober,
       base::Context(stopped.get_token()),
       {"127.0.0.1", 443},
       {"Check canceled", "Проверка отменена"},
       false},
      {"denied by policy",
       &guarded,
       bg,
       {"127.0.0.1", silent.port()},
       {"Address denied by server settings: 127.0.0.1 (loopback address)",
        "Адрес запрещён настройками сервера: 127.0.0.1 (адрес обратной петли)"},
       false},
  };
  std::vector<l10n::Error> errors;
  for (const Case& c : cases) {
    tlsprobe::Result result = c.prober->Probe(c.ctx, c.target);
    ASSERT_TRUE(result.err) << c.name;
    errors.push_back(*result.err);
  }
  InBothLanguages([&](bool english) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      HostFailureText text = HostFailure(errors[i], prober.Deadline());
      EXPECT_EQ(text.message, english ? cases[i].message.en : cases[i].message.ru);
      if (cases[i].hinted) {
        EXPECT_EQ(text.hint, errors[i].Message());
        EXPECT_FALSE(text.hint.empty());
      } else {
        EXPECT_EQ(text.hint, "");
      }
    }
  });
}

TEST(HostFailure, TimeLimitInWholeSeconds) {
  const l10n::Error timeout = FaultError(Fault::kTimeout, "i/o timeout");
  struct Case {
    std::chrono::milliseconds limit;
    Texts message;
  };
  const std::vector<Case> cases = {
      {20s, {"No response within 20 s", "Нет ответа за 20 секунд"}},
      {20900ms, {"No response within 20 s", "Нет ответа за 20 секунд"}},
      {21s, {"No response within 21 s", "Нет ответа за 21 секунду"}},
      {1s, {"No response within 1 s", "Нет ответа за 1 секунду"}},
  };
  InBothLanguages([&](bool english) {
    for (const Case& c : cases) {
      EXPECT_EQ(HostFailure(timeout, c.limit).message, english ? c.message.en : c.message.ru);
    }
  });
}

TEST(ClassifyFailure, FirstMatchingTestDecides) {
  const l10n::Error refused = l10n::Error::Os("dial tcp", "192.0.2.1:443", ECONNREFUSED);
  const l10n::Error timed_out = FaultError(Fault::kTimeout, "i/o timeout");
  const l10n::Error canceled = l10n::ContextEndError(true, "operation was canceled");
  base::Context expired = base::Context::Background().WithTimeout(-1s);
  const auto transfer = [](CURLcode code) {
    return l10n::Error::WithDetail<libcurl::TransportFailure>(
        {.code = code, .proxy = false, .text = curl_easy_strerror(code)},
        [](const libcurl::TransportFailure& f) { return f.text; });
  };
  struct Case {
    const char* name;
    l10n::Error error;
    FailureClass expected;
  };
  const std::vector<Case> cases = {
      {"cancel wrapped in a time-out", FaultError(Fault::kTimeout, "dial", &canceled),
       FailureClass::kCanceled},
      {"refused proxy", FaultError(Fault::kProxy, "proxyconnect tcp", &refused),
       FailureClass::kProxy},
      {"lookup that timed out", FaultError(Fault::kLookup, "lookup a.test", &timed_out),
       FailureClass::kDns},
      {"refused, annotated", l10n::Error::Annotated(refused, "while probing"),
       FailureClass::kRefused},
      {"reset", l10n::Error::Os("read tcp", "", ECONNRESET), FailureClass::kReset},
      {"early end", FaultError(Fault::kEarlyEnd, "EOF"), FailureClass::kReset},
      {"unreachable network", l10n::Error::Os("dial tcp", "", ENETUNREACH), FailureClass::kNoRoute},
      {"host down", l10n::Error::Os("dial tcp", "", EHOSTDOWN), FailureClass::kNoRoute},
      {"connection without TLS", tlsprobe::kConnectionWithoutTls, FailureClass::kNotTls},
      {"alert", FaultError(Fault::kTlsAlert, "alert"), FailureClass::kTlsAlert},
      {"certificate", FaultError(Fault::kCertificate, "bad"), FailureClass::kCertificate},
      {"deadline", l10n::ContextError(expired), FailureClass::kTimeout},
      {"system time-out", l10n::Error::Os("connect", "", ETIMEDOUT), FailureClass::kTimeout},
      {"download whose host didn't resolve", transfer(CURLE_COULDNT_RESOLVE_HOST),
       FailureClass::kDns},
      {"download out of time", transfer(CURLE_OPERATION_TIMEDOUT), FailureClass::kTimeout},
      {"download refused", transfer(CURLE_COULDNT_CONNECT), FailureClass::kOther},
      {"no addresses", tlsprobe::kHostNoAddresses, FailureClass::kOther},
      {"text that merely reads like one", l10n::Error::Plain("connection refused"),
       FailureClass::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyFailure(c.error), c.expected) << c.name;
}

TEST(StoreFailure, TextsFlagsAndMissingCopies) {
  const l10n::Error status = rootstores::NewStatusError(404, "404 Not Found");
  const l10n::Error format = rootstores::NewFormatError(l10n::Error::Plain("gzip: invalid header"));
  base::Context expired = base::Context::Background().WithTimeout(-1s);
  struct Case {
    const char* name;
    l10n::Error error;
    Texts message;
    bool copy_used;
    Texts missing;
  };
  const std::vector<Case> cases = {
      {"status 404",
       status,
       {"Source responded with status 404", "Источник ответил со статусом 404"},
       false,
       {"Source responded with status 404", "Источник ответил со статусом 404"}},
      {"unreadable data",
       format,
       {"Source returned unexpected data: gzip: invalid header",
        "Источник вернул неожиданные данные: gzip: invalid header"},
       false,
       {"Source returned unexpected data: gzip: invalid header",
        "Источник вернул неожиданные данные: gzip: invalid header"}},
      {"no network",
       network::NoSuchHost("roots.test"),
       {"No network", "Нет сети"},
       true,
       {"No network, no saved copy", "Нет сети, сохранённой копии нет"}},
      {"canceled",
       l10n::ContextEndError(true, "context canceled"),
       {"Canceled", "Отменено"},
       false,
       {"Canceled", "Отменено"}},
      {"time-out",
       l10n::ContextError(expired),
       {"Source didn’t respond in time", "Источник не ответил вовремя"},
       true,
       {"Source didn’t respond in time, no saved copy",
        "Источник не ответил вовремя, сохранённой копии нет"}},
      {"proxy",
       FaultError(Fault::kProxy, "proxyconnect"),
       {"System proxy unavailable", "Системный прокси-сервер недоступен"},
       true,
       {"System proxy unavailable, no saved copy",
        "Системный прокси-сервер недоступен, сохранённой копии нет"}},
      {"the root-store client's proxy",
       l10n::Error::WithDetail<libcurl::TransportFailure>(
           libcurl::TransportFailure{.code = 5, .proxy = true, .text = "Could not resolve proxy"},
           [](const libcurl::TransportFailure& f) { return f.text; }),
       {"System proxy unavailable", "Системный прокси-сервер недоступен"},
       true,
       {"System proxy unavailable, no saved copy",
        "Системный прокси-сервер недоступен, сохранённой копии нет"}},
      {"TLS",
       FaultError(Fault::kTlsAlert, "alert"),
       {"Couldn’t establish a secure connection to the source",
        "Не удалось установить защищённое соединение с источником"},
       false,
       {"Couldn’t establish a secure connection to the source",
        "Не удалось установить защищённое соединение с источником"}},
      {"refused",
       l10n::Error::Os("dial tcp", "", ECONNREFUSED),
       {"Source unavailable", "Источник недоступен"},
       true,
       {"Source unavailable, no saved copy", "Источник недоступен, сохранённой копии нет"}},
  };
  InBothLanguages([&](bool english) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      StoreFailureText text = StoreFailure(c.error);
      EXPECT_EQ(text.message, english ? c.message.en : c.message.ru);
      EXPECT_EQ(text.copy_used, c.copy_used);
      EXPECT_EQ(MissingStore(c.error), english ? c.missing.en : c.missing.ru);
    }
  });
}

TEST(LowerFirst, KeepsAbbreviationsAndBadBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"No network", "no network"},
      {"DNS didn’t respond", "DNS didn’t respond"},
      {"TLS handshake failed", "TLS handshake failed"},
      {"", ""},
      {"Источник недоступен", "источник недоступен"},
      {"\xff"
       "Abc",
       "\xff"
       "Abc"},
      {"already lower", "already lower"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(LowerFirst(in), out) << in;
}

}  // namespace
}  // namespace dravo::app
