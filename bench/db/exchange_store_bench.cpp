// The exchange store at scale: saves realistic small exchanges, prepared ahead as the recorder's
// producers prepare them, on one thread in batches as a busy recorder takes them from a queue that
// stays deep: the first of --batch (2048 by default, its smallest transaction), each next one as
// large as the recorder makes it after the one before (--fixed keeps them all at --batch), then
// times the newest list page, two-word searches and one batch of history masking, and compares the
// database's size with the raw size of what was recorded.
//
//   dravo_bench_exchange_store [--rows N] [--batch N] [--fixed] [--body BYTES] [--binary]
//   [--inline]
//                              [--dir FOLDER] [--keep] [--append] [--pragmas SQL]
//
// As in the program, large bodies that search never reads go to body files in FOLDER/bodies;
// --inline keeps every body in its row instead, to weigh the split. --body gives every response
// a JSON body of about that many bytes in place of the mix, to see how large bodies weigh on the
// table, its lists and its searches; --binary makes them binary data, which search never reads.
// --pragmas runs its statements on every connection of the pool first, to try connection
// settings (for example "PRAGMA mmap_size = 8589934592; PRAGMA wal_autocheckpoint = 20000").
// --append saves into the database a kept earlier run left in FOLDER, to measure a store that
// already holds many exchanges.
//
// Beside the store's rate it prints its limit on this machine (sqlite_limit.h): every row the
// store saved, copied out encoded and inserted by plain binds into an empty twin database in one
// large transaction; the ratio of the two is what the store spends beyond the plain inserts.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/traffic/traffic_monitor.h"
#include "base/context.h"
#include "bench/db/sqlite_limit.h"
#include "domain/traffic/id.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

// xorshift64*: fast and repeatable.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr const char* kHosts[] = {
    "api.shop.example",     "api.payments.example", "auth.example",      "cdn.static.example",
    "graph.social.example", "api.maps.example",     "telemetry.example", "api.search.example",
    "www.news.example",     "api.weather.example",  "files.example",     "api.crm.example",
};
constexpr const char* kResources[] = {"users",    "orders",   "items",   "carts",     "invoices",
                                      "sessions", "products", "reviews", "shipments", "tokens"};
constexpr const char* kStatuses[] = {"pending", "shipped", "delivered", "cancelled", "returned"};
constexpr const char* kWords[] = {"alpha",   "bravo",  "garden", "kitchen", "window", "orange",
                                  "silver",  "rapid",  "quiet",  "copper",  "meadow", "harbor",
                                  "lantern", "violet", "summit", "pepper",  "canyon", "falcon"};
constexpr const char* kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "okhttp/4.12.0", "curl/8.5.0", "Dravo/0.1 (client)"};

std::string Hex(Random& r, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[r.Below(16)];
  return out;
}

std::string JsonBody(Random& r) {
  std::string out = fmt::format(R"({{"id":{},"status":"{}","customer":{{"name":"{} {}","email":")"
                                R"({}@example.com"}},"items":[)",
                                r.Below(1000000), r.Pick(kStatuses), r.Pick(kWords), r.Pick(kWords),
                                r.Pick(kWords));
  std::size_t items = 1 + r.Below(5);
  for (std::size_t i = 0; i < items; ++i) {
    if (i) out += ',';
    out += fmt::format(R"({{"sku":"{}-{}","qty":{},"price":{}.{:02}}})", r.Pick(kWords),
                       r.Below(10000), 1 + r.Below(9), r.Below(500), r.Below(100));
  }
  out += fmt::format(R"(],"note":"{} {} {}","updatedAt":"2025-03-{:02}T{:02}:{:02}:00Z"}})",
                     r.Pick(kWords), r.Pick(kWords), r.Pick(kWords), 1 + r.Below(28), r.Below(24),
                     r.Below(60));
  return out;
}

traffic::Body InlineBody(std::string bytes, std::string essence, traffic::Kind kind) {
  traffic::Body body;
  body.size = static_cast<std::int64_t>(bytes.size());
  body.media_type = {std::move(essence), "", std::move(kind)};
  body.storage = traffic::kStorageInline;
  body.inline_bytes = std::move(bytes);
  return body;
}

// A JSON document of about `size` bytes: a list of orders as JsonBody writes them.
std::string SizedJsonBody(Random& r, std::size_t size) {
  std::string out = "[";
  while (out.size() + 1 < size) {
    if (out.size() > 1) out += ',';
    out += JsonBody(r);
  }
  out += ']';
  return out;
}

// One exchange of a mix seen in everyday traffic: mostly JSON API calls, some pages and small
// images; with `body_size`, every response a JSON body of about that size, or binary data.
traffic::Exchange Generate(Random& r, base::Time at, std::size_t body_size = 0,
                           bool binary = false) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  e.client.address = fmt::format("127.0.0.1:{}", 40000 + r.Below(20000));
  e.server.address = fmt::format("203.0.113.{}:443", 1 + r.Below(250));
  std::size_t kind = r.Below(100);
  const char* resource = r.Pick(kResources);
  traffic::URL url;
  url.scheme = "https";
  url.host = r.Pick(kHosts);
  std::string path;
  if (kind < 70) {
    path = fmt::format("/api/v{}/{}/{}", 1 + r.Below(2), resource, r.Below(100000));
    if (r.Below(3) == 0) url.raw_query = fmt::format("page={}&limit=50", r.Below(20));
  } else if (kind < 85) {
    path = fmt::format("/{}/{}", r.Pick(kWords), r.Pick(kWords));
  } else {
    path = fmt::format("/img/{}/{}.png", resource, Hex(r, 12));
  }
  url.SetEscapedPath(path);
  e.request.url = url;
  bool post = kind < 70 && r.Below(5) == 0;
  e.request.method = post ? "POST" : "GET";
  e.request.proto = r.Below(2) ? "HTTP/2.0" : "HTTP/1.1";
  e.request.headers = {{"Accept", {kind < 70 ? "application/json" : "*/*"}},
                       {"Accept-Encoding", {"gzip, deflate, br"}},
                       {"User-Agent", {r.Pick(kAgents)}},
                       {"X-Request-Id", {Hex(r, 32)}}};
  if (kind < 70) e.request.headers["Authorization"] = {"Bearer " + Hex(r, 40)};
  if (post) {
    e.request.headers["Content-Type"] = {"application/json"};
    e.request.body = InlineBody(JsonBody(r), "application/json", traffic::kKindJSON);
  } else {
    e.request.body.media_type.kind = traffic::kKindEmpty;
    e.request.body.storage = traffic::kStorageEmpty;
  }

  traffic::Response response;
  response.proto = e.request.proto;
  response.status_code = r.Below(20) == 0 ? 404 : 200;
  response.headers = {{"Date", {"Wed, 05 Mar 2025 07:08:09 GMT"}},
                      {"Server", {"nginx"}},
                      {"Cache-Control", {"no-cache"}},
                      {"Etag", {"\"" + Hex(r, 16) + "\""}}};
  if (body_size > 0 && binary) {
    std::string bytes;
    bytes.reserve(body_size);
    while (bytes.size() < body_size) bytes += static_cast<char>(r.Next());
    response.body = InlineBody(std::move(bytes), "application/octet-stream", traffic::kKindBinary);
    response.headers["Content-Type"] = {"application/octet-stream"};
  } else if (body_size > 0) {
    response.body = InlineBody(SizedJsonBody(r, body_size), "application/json", traffic::kKindJSON);
    response.headers["Content-Type"] = {"application/json; charset=utf-8"};
  } else if (kind < 70) {
    response.body = InlineBody(JsonBody(r), "application/json", traffic::kKindJSON);
    response.headers["Content-Type"] = {"application/json; charset=utf-8"};
  } else if (kind < 85) {
    std::string page = "<!doctype html><html><head><title>";
    page += fmt::format("{} {}</title></head><body><h1>{}</h1><p>", r.Pick(kWords), r.Pick(kWords),
                        r.Pick(kWords));
    for (int i = 0; i < 40; ++i) page += fmt::format("{} ", r.Pick(kWords));
    page += "</p></body></html>";
    response.body = InlineBody(std::move(page), "text/html", traffic::kKindHTML);
    response.headers["Content-Type"] = {"text/html; charset=utf-8"};
  } else {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::size_t size = 600 + r.Below(1400);
    while (png.size() < size) png += static_cast<char>(r.Next());
    response.body = InlineBody(std::move(png), "image/png", traffic::kKindImage);
    response.headers["Content-Type"] = {"image/png"};
  }
  response.headers["Content-Length"] = {std::to_string(response.body.size)};
  e.response = std::move(response);
  e.started_at = at;
  e.timing.time_to_first_byte = static_cast<std::int64_t>(5'000'000 + r.Below(200'000'000));
  e.timing.total = e.timing.time_to_first_byte + static_cast<std::int64_t>(r.Below(50'000'000));
  return e;
}

// What the exchange weighs on the wire without framing: request and status lines, header
// lines, and the body bytes kept inline.
std::int64_t RawSize(const traffic::Exchange& e) {
  std::int64_t size = 0;
  auto headers = [&](const traffic::Header& h) {
    for (const auto& [name, values] : h) {
      for (const auto& v : values) size += static_cast<std::int64_t>(name.size() + v.size() + 4);
    }
  };
  size += static_cast<std::int64_t>(e.request.method.size() + e.Path().size() +
                                    e.request.proto.size() + 4);
  size += static_cast<std::int64_t>(e.Host().size() + 8);  // the Host line
  headers(e.request.headers);
  size += static_cast<std::int64_t>(e.request.body.inline_bytes.size());
  if (e.response) {
    size += static_cast<std::int64_t>(e.response->proto.size() + 6);
    headers(e.response->headers);
    size += static_cast<std::int64_t>(e.response->body.inline_bytes.size());
  }
  return size;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Timings {
  double median = 0;
  double worst = 0;
};

template <class F>
Timings Repeat(int times, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    auto start = Clock::now();
    f();
    ms.push_back(Ms(Clock::now() - start));
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

std::uintmax_t FileSize(const std::filesystem::path& p) {
  std::error_code ec;
  auto size = std::filesystem::file_size(p, ec);
  return ec ? 0 : size;
}

int Fail(const l10n::Error& e) {
  fmt::print(stderr, "failed: {}\n", e.Message());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t rows = 1'000'000;
  std::size_t batch_size = 2048;
  bool fixed = false;
  std::size_t body_size = 0;
  bool binary = false;
  bool body_files = true;
  std::filesystem::path dir;
  bool keep = false;
  bool append = false;
  std::string pragmas;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::atoll(argv[++i]);
    } else if (arg == "--batch" && i + 1 < argc) {
      batch_size = static_cast<std::size_t>(std::max(1LL, std::atoll(argv[++i])));
    } else if (arg == "--fixed") {
      fixed = true;
    } else if (arg == "--body" && i + 1 < argc) {
      body_size = static_cast<std::size_t>(std::max(0LL, std::atoll(argv[++i])));
    } else if (arg == "--binary") {
      binary = true;
    } else if (arg == "--inline") {
      body_files = false;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--pragmas" && i + 1 < argc) {
      pragmas = argv[++i];
    } else if (arg == "--append") {
      append = keep = true;
    } else {
      fmt::print(stderr,
                 "usage: {} [--rows N] [--batch N] [--fixed] [--body BYTES] [--binary] [--inline] "
                 "[--dir FOLDER] [--keep] [--append] [--pragmas SQL]\n",
                 argv[0]);
      return 2;
    }
  }
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
          fmt::format("dravo-bench-{}", ::getpid());
  }
  std::filesystem::create_directories(dir);
  const auto file = dir / "workspace.db";
  if (!append) std::filesystem::remove(file);

  const base::Context ctx;
  auto opening = Clock::now();
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions(file.string()));
  if (!db) return Fail(db.error());
  // With --append over an older database this includes its migration.
  fmt::print("open:      {:.1f} s\n", Ms(Clock::now() - opening) / 1000);
  sqlite::ExchangeRepository store(*db);
  const bodyfiles::Store bodies(dir / "bodies");
  if (body_files) store.UseBodyFiles(bodies);
  if (!pragmas.empty()) {
    std::vector<sqlite::Connection> all;
    for (int i = 0; i < 4; ++i) {
      auto c = db->Acquire(ctx);
      if (!c) return Fail(c.error());
      if (auto d = c->ExecScript(pragmas); !d) return Fail(d.error());
      all.push_back(std::move(*c));
    }
  }

  const auto twin = dir / "limit.db";
  std::filesystem::remove(twin);
  {
    auto made = sqlite::Database::Open(ctx, sqlite::DefaultOptions(twin.string()));
    if (!made) return Fail(made.error());
    (void)made->Close();
  }
  std::string limit_error;
  auto limit = bench::SqliteLimit::Open(twin.string(), file.string(), limit_error);
  if (!limit) {
    fmt::print(stderr, "failed: the limit's database: {}\n", limit_error);
    return 1;
  }

  fmt::print("exchange store: {} exchanges in batches of {}{} into {}\n", rows, batch_size,
             fixed ? "" : " growing as the recorder's under a deep queue", file.string());
  app::RecorderOptions recorder;
  recorder.batch = batch_size;
  std::size_t share = batch_size;
  std::size_t largest = 0;
  std::int64_t transactions = 0;
  Random random(0x5eed);
  auto at = *base::ParseTime("2025-03-05T07:08:09Z");
  std::int64_t raw = 0;
  Clock::duration saving{};
  Clock::duration preparing{};
  std::vector<traffic::Exchange> batch;
  std::vector<traffic::Prepared> prepared;
  for (std::int64_t done = 0; done < rows;) {
    batch.clear();
    prepared.clear();
    for (std::size_t i = 0; i < share && done < rows; ++i, ++done) {
      // Several exchanges share a millisecond, and times within a second vary in digits.
      at += std::chrono::microseconds(250 + random.Below(1500));
      batch.push_back(Generate(random, at, body_size, binary));
      raw += RawSize(batch.back());
    }
    // As the recorder does on the proxy's threads when an exchange is queued.
    auto encoding = Clock::now();
    for (const auto& e : batch) prepared.push_back(store.Prepare(e));
    preparing += Clock::now() - encoding;
    auto start = Clock::now();
    // The store takes the exchanges over, as from the recorder.
    const std::size_t count = batch.size();
    auto saved = store.SavePrepared(ctx, std::move(batch), prepared);
    const auto took = Clock::now() - start;
    saving += took;
    if (!saved) return Fail(saved.error());
    ++transactions;
    largest = std::max(largest, count);
    if (!fixed) share = app::DeepQueueShare(recorder, count, took);
    if (!saved->empty()) limit->Add(saved->front().sequence, saved->back().sequence);
  }
  if (!limit->Insert(limit_error)) {
    fmt::print(stderr, "failed: the limit's insert: {}\n", limit_error);
    return 1;
  }
  double seconds = Ms(saving) / 1000;
  double limit_seconds = Ms(limit->Spent()) / 1000;
  double rate = static_cast<double>(rows) / seconds;
  double limit_rate = static_cast<double>(rows) / limit_seconds;
  fmt::print(
      "save:      {:.1f} s in SavePrepared, {:.0f} exchanges/s in {} transactions (the largest "
      "{}); {:.1f} s preparing them ahead\n",
      seconds, rate, transactions, largest, Ms(preparing) / 1000);
  fmt::print(
      "limit:     {:.1f} s for the same rows encoded, by plain binds in one transaction, "
      "{:.0f} exchanges/s; store at {:.2f} of it (goal 0.9)\n",
      limit_seconds, limit_rate, rate / limit_rate);
  limit.reset();
  if (!keep) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(twin.string() + suffix);
  }

  auto newest = Repeat(50, [&] {
    auto page = store.List(ctx, {});
    if (!page || page->size() != 200) std::abort();
  });
  fmt::print("list:      newest page of 200 in {:.2f} ms median, {:.2f} ms worst (goal 5)\n",
             newest.median, newest.worst);

  for (const char* text : {"shipped orders", "lantern falcon", "summ harb", "zebra quartz"}) {
    traffic::Filter filter;
    filter.search = text;
    auto matches = store.Total(ctx, filter);
    if (!matches) return Fail(matches.error());
    auto timing = Repeat(10, [&] {
      auto page = store.List(ctx, filter);
      if (!page) std::abort();
    });
    fmt::print("search:    \"{}\" ({} matches) in {:.1f} ms median, {:.1f} ms worst (goal 100)\n",
               text, *matches, timing.median, timing.worst);
  }

  // One batch of history masking for a secret that sits in one exchange: the stored rows are
  // scanned for it, and the rewrite merges the index so that no old token survives.
  {
    Random again(0x5eed);
    (void)again.Next();  // the first start time's step
    auto first = Generate(again, base::Time{});
    std::string needle = first.request.headers["X-Request-Id"].front();
    traffic::Masking masking{{needle}, [&](traffic::Exchange& e) {
                               for (auto& [name, values] : e.request.headers) {
                                 for (auto& v : values) {
                                   if (v == needle) v = "***";
                                 }
                               }
                             }};
    auto start = Clock::now();
    auto page = store.MaskHistory(ctx, traffic::kOriginProxy, 0, 200, masking);
    if (!page) return Fail(page.error());
    fmt::print("mask:      one batch over all rows in {:.0f} ms ({} scanned, {} rewritten)\n",
               Ms(Clock::now() - start), page->scanned, page->masked);
  }

  if (auto done = db->Exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)"); !done) {
    return Fail(done.error());
  }
  auto used = store.StorageBytes(ctx);
  if (!used) return Fail(used.error());
  auto files = bodies.TotalBytes();
  if (!files) return Fail(files.error());
  auto on_disk = FileSize(file) + FileSize(file.string() + "-wal");
  fmt::print(
      "size:      raw heads and inline bodies {:.1f} MB, database {:.1f} MB in use "
      "({:.1f} MB on disk), {:.2f} x raw (goal 2); body files {:.1f} MB\n",
      static_cast<double>(raw) / 1e6, static_cast<double>(*used) / 1e6,
      static_cast<double>(on_disk) / 1e6, static_cast<double>(*used) / static_cast<double>(raw),
      static_cast<double>(*files) / 1e6);
  {
    auto connection = db->Acquire(ctx);
    if (!connection) return Fail(connection.error());
    auto statement = connection->Prepare(
        "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC LIMIT 8");
    if (statement) {
      while (statement->Step().value_or(false)) {
        fmt::print("           {:<40} {:8.1f} MB\n", statement->Text(0),
                   static_cast<double>(statement->Int(1)) / 1e6);
      }
    }
  }
  (void)db->Close();
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
