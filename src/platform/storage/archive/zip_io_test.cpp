/*
 * Checks reading and writing of archives against well-formed, forged and tool-made ZIP files.
 * `AllKinds` and `OneRequest` give sample files, `ManifestOf` describes them truthfully, and `Zip`
 * packs both through `RawZip` after an optional edit of the manifest. `ReadBytes` then runs the
 * reader over the result. Refusals are compared by the code and file of their Problem. Two tests
 * also run zip, zipinfo, unzip and jq through the shell, so these must be installed.
 */
#include "platform/storage/archive/zip_io.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "domain/apiclient/request.h"
#include "domain/archive/paths.h"
#include "domain/archive/problems.h"
#include "platform/storage/archive/raw_zip_test_support.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/monitor_entry.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::archive {
namespace {

using l10n::Result;
using testing::Raw;
using testing::RawEntry;
using testing::RawZip;

// Goes through the vault's own encoder, so the text has the form that the vault writes. The URL
// contains the id, which makes monitors with different ids differ in content too.
std::string MonitorJSON(const std::string& id, const std::string& name) {
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID(id);
  entry.name = name;
  entry.request = apiclient::NewRequest(apiclient::RequestID(), name);
  entry.request.url = "https://api.test/" + id;
  return *vault::EncodeJSON("m.monitor.json", entry);
}

// Indented and ended by a newline. The URL is the same for each id.
std::string RequestJSON(const std::string& id, const std::string& name) {
  apiclient::Request request = apiclient::NewRequest(apiclient::RequestID(id), name);
  request.url = "https://api.test/login";
  return *base::json::MarshalIndent(request) + "\n";
}

// Holds no id, so a folder's entry is identified by its path below the section.
const std::string kFolderJSON = R"({"version": 1, "stands": [{"environmentId": "e1"}]})";
// The name is empty on purpose of the listing: the archive entry then carries "shop", taken from
// the file name.
const std::string kSetJSON =
    R"({"id": "c1", "name": "", "hosts": [{"host": "shop.test", "port": 443}], "minAndroidApi": 24})";
const std::string kChainJSON = R"({"id": "ch1", "name": "Sign in", "saveTo": "run", "steps": []})";
// The name has blanks around it, while the entry lists it as "Dev". The secret variable has an
// empty value, and its key is what the entry reports as a secret.
const std::string kEnvironmentJSON = R"({"id": "e1", "name": " Dev ", "variables": [
  {"key": "token", "value": "", "enabled": true, "secret": true},
  {"key": "host", "value": "api.test", "enabled": true}]})";

// One file of each kind, as the reader gives them back.
std::vector<File> AllKinds() {
  // The monitor and the request share the id "m1", which is allowed because identifiers only have
  // to differ within a kind.
  return {
      {"monitors/uptime/api/health.monitor.json",
       "monitor",
       "m1",
       "Health",
       MonitorJSON("m1", "Health"),
       {}},
      {"monitors/uptime/api/folder.json", "monitorFolder", "api", "api", kFolderJSON, {}},
      {"monitors/cert-checks/prod/shop.certs.json", "certificateSet", "c1", "shop", kSetJSON, {}},
      {"collections/auth/sign-in.chain.json", "chain", "ch1", "Sign in", kChainJSON, {}},
      {"collections/auth/login.request.json",
       "request",
       "m1",
       "Login",
       RequestJSON("m1", "Login"),
       {}},
      {"environments/dev.environment.json",
       "environment",
       "e1",
       "Dev",
       kEnvironmentJSON,
       {"token"}},
  };
}

// Sizes and digests are computed from the data, so the result is true for `files` until a test
// edits it. Secrets are left empty, even when a file has some.
Manifest ManifestOf(const std::vector<File>& files) {
  Manifest manifest;
  manifest.format = 1;
  manifest.product = {"Varnholt Dravo", "1.0.0"};
  manifest.created_at = *base::ParseTime("2026-01-05T06:30:00Z");
  manifest.scope = {"workspace", "", "", "Team"};
  for (const File& f : files) {
    manifest.files.push_back(
        {f.path, f.kind, f.id, f.name, static_cast<std::int64_t>(f.data.size()), Sum(f.data)});
  }
  return manifest;
}

std::string ManifestBytes(const Manifest& manifest) {
  return *base::json::MarshalIndent(manifest) + "\n";
}

// The manifest (after `edit`), the files and the extra entries, in that order.
std::string Zip(const std::vector<File>& files,
                const std::function<void(Manifest&)>& edit = nullptr,
                std::vector<RawEntry> extra = {}) {
  // The edit runs after sizes and digests are set and touches the manifest alone, so it makes the
  // manifest disagree with the entries, which are still built from `files`.
  Manifest manifest = ManifestOf(files);
  if (edit) edit(manifest);
  // The manifest comes first and is stored as it is, while the listed files are deflated, so a
  // read covers both methods.
  std::vector<RawEntry> entries{Raw("manifest.json", ManifestBytes(manifest))};
  for (const File& f : files) entries.push_back(Raw(f.path, f.data).Deflated());
  for (RawEntry& e : extra) entries.push_back(std::move(e));
  return RawZip(entries);
}

// The source only views `bytes` and lasts for this one call; the size passed is the true one.
Result<Archive> ReadBytes(const std::string& bytes) {
  return Read(BytesSource(bytes), static_cast<std::int64_t>(bytes.size()));
}

// The smallest valid archive content, from which the refusals below depart by one detail each.
std::vector<File> OneRequest() {
  return {
      {"collections/login.request.json", "request", "r1", "Login", RequestJSON("r1", "Login"), {}}};
}

// One archive is checked twice: through the reader, and through common ZIP tools, which would
// notice a format that only our own reader accepts.
TEST(WriteAndRead, AnArchiveOfEveryKindComesBackAsWrittenAndReadsWithUnzip) {
  const std::vector<File> files = AllKinds();
  std::string bytes;
  // The destination may be called many times; the chunks have to be joined in the order they come.
  auto written = Write(
      [&](std::string_view chunk) -> Result<void> {
        bytes += chunk;
        return {};
      },
      ManifestOf({}), files);
  ASSERT_TRUE(written) << written.error().Message();
  // The manifest went in with format 1, so the writer picks the number from the files: with every
  // kind present it is 2, while a single request below stays at 1.
  EXPECT_EQ(written->format, 2);
  ASSERT_EQ(written->files.size(), files.size());
  // The input isn't sorted. The request is fifth in `AllKinds` but first by path, hence index 4 in
  // the digest check.
  EXPECT_EQ(written->files.front().path, "collections/auth/login.request.json");
  EXPECT_EQ(written->files.front().sha256, Sum(files[4].data));

  auto read = ReadBytes(bytes);
  ASSERT_TRUE(read) << read.error().Message();
  // What the writer returns must be what a reader finds, field by field.
  EXPECT_EQ(read->manifest, *written);
  std::vector<File> sorted = files;
  // The same order by path that the writer uses; without it the comparison would fail on order
  // alone.
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.path < b.path; });
  EXPECT_EQ(read->files, sorted);

  vault::testing::TempFolder tmp("archive");
  const auto path = vault::testing::TempFolder::Write(tmp.path(), "team.zip", bytes);
  auto [listing, ok] = vault::testing::Shell("zipinfo " + vault::testing::Quoted(path));
  ASSERT_TRUE(ok) << listing;
  std::vector<std::string> lines;
  // Splits the listing into lines. For a last line without a newline `end` is npos, `substr` stops
  // at the end of the text by itself, and `start` is set to the size to end the loop.
  for (std::size_t start = 0; start < listing.size();) {
    const auto end = listing.find('\n', start);
    const std::string line = listing.substr(start, end - start);
    // zipinfo begins the line of a regular file with "-", which leaves out its heading and totals.
    if (line.starts_with("-")) lines.push_back(line);
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  // One more than the files, for the manifest.
  ASSERT_EQ(lines.size(), files.size() + 1) << listing;
  // First and last line together show that the manifest leads and the files follow by path.
  EXPECT_TRUE(lines.front().ends_with(" manifest.json")) << lines.front();
  EXPECT_TRUE(lines.back().ends_with(" monitors/uptime/api/health.monitor.json")) << lines.back();
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    // The entries must be marked as made on Unix, or unzip would not apply the permissions checked
    // above.
    EXPECT_NE(line.find(" unx "), std::string::npos) << line;
    EXPECT_NE(line.find(" def"), std::string::npos) << line;  // Deflate
  }
  // jq sees the manifest as plain JSON. The secrets must be an empty array and not null, although
  // the environment has a secret: the writer takes them from the manifest it was given.
  auto [format, unzipped] = vault::testing::Shell("unzip -p " + vault::testing::Quoted(path) +
                                                  " manifest.json | jq -c '[.format, .createdAt, "
                                                  ".secrets, (.files | length)]'");
  ASSERT_TRUE(unzipped) << format;
  EXPECT_EQ(format, "[2,\"2026-01-05T06:30:00Z\",[],6]\n");
}

// What the caller left in the manifest must not survive where the writer knows better, and bad
// input has to come back as an error.
TEST(Write, NormalisesTheManifestAndRefusesBadPaths) {
  const auto sink = [](std::string_view) -> Result<void> { return {}; };
  Manifest manifest = ManifestOf({});
  // 09:30:00.750 at +03:00 is 06:30:00.750 in UTC; the fraction is dropped, which leaves
  // 06:30:00Z.
  manifest.created_at = *base::ParseTime("2026-01-05T09:30:00.750+03:00");
  // A leftover entry that describes no file; the list must be replaced, not extended.
  manifest.files.push_back({"stale", "", "", "", 0, ""});
  auto written = Write(sink, manifest, OneRequest());
  ASSERT_TRUE(written) << written.error().Message();
  EXPECT_EQ(written->format, 1);
  EXPECT_EQ(base::FormatTime(written->created_at), "2026-01-05T06:30:00Z");
  ASSERT_EQ(written->files.size(), 1u);
  EXPECT_EQ(written->files[0].size, static_cast<std::int64_t>(OneRequest()[0].data.size()));

  std::vector<File> twice = OneRequest();
  twice.push_back(twice[0]);
  EXPECT_EQ(Write(sink, manifest, twice).error().Message(),
            "the file collections/login.request.json is in the archive twice");
  std::vector<File> wrong_kind = OneRequest();
  // The ending says chain while the entry's kind is still request.
  wrong_kind[0].path = "collections/x.chain.json";
  EXPECT_TRUE(Write(sink, manifest, wrong_kind).error().Is(kPathRule));
  std::vector<File> no_kind = OneRequest();
  // The ending fits the kind, but "notes" is no section folder of a workspace.
  no_kind[0].path = "notes/x.request.json";
  EXPECT_TRUE(Write(sink, manifest, no_kind).error().Is(kPathRule));
  // The destination's own error must stop the writing and stay readable behind the writer's
  // message.
  const auto failing = [](std::string_view) -> Result<void> {
    return std::unexpected(l10n::Error::Plain("disk full"));
  };
  EXPECT_EQ(Write(failing, manifest, OneRequest()).error().Message(),
            "couldn’t write the archive: disk full");
}

// `bytes` is a function, so an archive of many megabytes exists only while its case runs. `code`
// and `file` are compared in each case, also when empty.
struct Refusal {
  std::string name;
  std::function<std::string()> bytes;
  std::string code;
  std::string file;
  std::string message;  // when not empty, the whole text
};

// The cases go roughly from the outside in: the size, the directory, the manifest, then the listed
// files. An archive often breaks a later rule as well, so the expected code also fixes which check
// comes first.
TEST(Read, RefusesEveryBrokenArchiveWithItsProblem) {
  const std::vector<File> one = OneRequest();
  const std::string& data = one[0].data;
  // Adds one entry to an otherwise valid archive. The entry isn't listed in the manifest either,
  // so a code such as "link" shows that its name and attributes are checked before the listing.
  auto with_entry = [&](RawEntry entry) { return Zip(one, nullptr, {std::move(entry)}); };
  // Takes the manifest as text, for contents that a Manifest can't express.
  auto with_manifest = [&](const std::string& text) {
    return RawZip({Raw("manifest.json", text), Raw(one[0].path, data)});
  };
  // The ZIP itself is sound here; the fault is in the manifest or in the content of a file.
  auto listed = [&](std::vector<File> files, std::function<void(Manifest&)> edit = nullptr) {
    return Zip(files, std::move(edit));
  };
  // 1,048,577 zero bytes, one more than 1 MiB. The ratio rule spares entries up to exactly 1 MiB,
  // so a shorter text would not be refused.
  const std::string big(std::size_t{1} << 20 | 1, '\0');
  // The numbers sit right at the limits. 16 MiB is still looked at and one byte more is not. An
  // end record takes 22 bytes, so 21 can't hold one. The forged count of 5002 is one above the
  // manifest and 5,000 files.
  std::vector<Refusal> cases = {
      {"larger than 16 MiB", [] { return std::string((16 << 20) + 1, 'x'); }, "tooLarge", "",
       "the archive is larger than 16 MB"},
      {"exactly 16 MiB is looked at", [] { return std::string(16 << 20, 'x'); }, "notZip", "", ""},
      {"shorter than an end record", [] { return std::string(21, 'P'); }, "notZip", "",
       "the file isn’t a ZIP archive"},
      {"a forged entry count", [&] { return RawZip({Raw("manifest.json")}, 5002); }, "tooManyFiles",
       "", "the archive holds more than 5,000 files"},
      {"a link", [&] { return with_entry(Raw("collections/l.request.json").Mode(0120777)); },
       "link", "collections/l.request.json", ""},
      {"a named pipe", [&] { return with_entry(Raw("collections/p.request.json").Mode(010644)); },
       "link", "collections/p.request.json", ""},
      {"encrypted", [&] { return with_entry(Raw("collections/e.request.json").Flags(1)); },
       "encrypted", "collections/e.request.json", "collections/e.request.json is encrypted"},
      {"a hidden folder", [&] { return with_entry(Raw(".git/").Mode(040755)); }, "path", ".git",
       ""},
      {"a path climbing out", [&] { return with_entry(Raw("collections/../x.request.json")); },
       "path", "collections/../x.request.json", ""},
      {"an absolute path", [&] { return with_entry(Raw("/collections/x.request.json")); }, "path",
       "/collections/x.request.json", ""},
      {"a parent folder", [&] { return with_entry(Raw("../environments/x.environment.json")); },
       "path", "../environments/x.environment.json", ""},
      {"a Windows path", [&] { return with_entry(Raw("collections\\x.request.json")); }, "path",
       "collections\\x.request.json", ""},
      {"a name of no kind", [&] { return with_entry(Raw("Manifest.json")); }, "path",
       "Manifest.json", ""},
      {"invalid UTF-8 shown with ?",
       [&] { return with_entry(Raw("collections/\xff\xfe.request.json").Flags(0)); }, "path",
       "collections/?.request.json", ""},
      {"names differing in case",
       [&] { return with_entry(Raw("collections/LOGIN.request.json", data)); }, "duplicate",
       "collections/LOGIN.request.json",
       "the file collections/LOGIN.request.json is in the archive twice"},
      {"one name twice", [&] { return with_entry(Raw(one[0].path, data)); }, "duplicate",
       one[0].path, ""},
      {"an entry above 16 MiB",
       [&] { return with_entry(Raw("collections/b.request.json").Size((16 << 20) + 1)); },
       "fileTooLarge", "collections/b.request.json",
       "collections/b.request.json is larger than 16 MB"},
      {"entries above 64 MiB together",
       [&] {
         // Four entries of 16 MiB make exactly 64 MiB, and the two bytes of this manifest push the
         // sum over the limit.
         std::vector<RawEntry> entries{Raw("manifest.json", "{}")};
         for (char c : std::string("abcd")) {
           // Each entry stays within its own limit, and 16 MiB from 1 MiB is a ratio of 16, so
           // neither of those checks answers first. The bodies are empty: the refusal rests on the
           // declared sizes.
           entries.push_back(Raw(std::string("collections/") + c + ".request.json")
                                 .Size(16 << 20)
                                 .Packed(1 << 20));
         }
         return RawZip(entries);
       },
       "unpackedTooLarge", "", "the archive unpacks to more than 64 MB"},
      {"a suspicious compression ratio",
       [&] { return with_entry(Raw("collections/z.request.json", big).Deflated()); }, "compression",
       "collections/z.request.json",
       "collections/z.request.json unpacks to more than 100 times its packed size"},
      {"no manifest", [&] { return RawZip({Raw(one[0].path, data)}); }, "noManifest",
       "manifest.json", ""},
      {"a damaged manifest", [&] { return RawZip({Raw("manifest.json", "{}").Crc(7)}); },
       "unreadable", "manifest.json", "manifest.json can’t be unpacked: the archive is damaged"},
      {"a file shorter than declared",
       [&] {
         // The manifest keeps the true size. Only the ZIP headers claim one byte more than the
         // entry holds, so unpacking fails before any comparison with the manifest.
         Manifest m = ManifestOf(one);
         return RawZip({Raw("manifest.json", ManifestBytes(m)),
                        Raw(one[0].path, data).Size(static_cast<std::uint32_t>(data.size() + 1))});
       },
       "unreadable", one[0].path, ""},
      {"a manifest of no JSON", [&] { return with_manifest("{\"format\": 1"); }, "manifest",
       "manifest.json", ""},
      {"a manifest array", [&] { return with_manifest("[]"); }, "manifest", "manifest.json", ""},
      {"a newer format", [&] { return with_manifest(R"({"format": 3})"); }, "format", "",
       "the archive has format 3, which this version can’t read; update the app"},
      {"a manifest whose files don't decode",
       [&] { return with_manifest(R"({"format": 1, "files": 4})"); }, "manifest", "manifest.json",
       ""},
      {"more than 5,000 listed files",
       [&] { return listed(one, [](Manifest& m) { m.files.resize(5001, m.files[0]); }); },
       "tooManyFiles", "", ""},
      {"a listed path climbing out",
       [&] {
         // Only the listing changes; the entry in the ZIP keeps its proper name, so the rule is
         // seen to apply to listed paths as well.
         return listed(one, [](Manifest& m) { m.files[0].path = "collections/../x.request.json"; });
       },
       "path", "collections/../x.request.json", ""},
      {"a path listed twice",
       [&] { return listed(one, [](Manifest& m) { m.files.push_back(m.files[0]); }); }, "duplicate",
       one[0].path, ""},
      {"a listed file that isn't there",
       [&] {
         // The first listing still has its entry, and the second is a copy under a path that no
         // entry has.
         return listed(one, [](Manifest& m) {
           m.files.push_back(m.files[0]);
           m.files[1].path = "collections/gone.request.json";
         });
       },
       "missing", "collections/gone.request.json",
       "collections/gone.request.json is listed in manifest.json but isn’t in the archive"},
      {"a wrong digest",
       [&] { return listed(one, [](Manifest& m) { m.files[0].sha256[0] ^= 1; }); }, "mismatch",
       one[0].path,
       "collections/login.request.json doesn’t match manifest.json; the archive is damaged"},
      {"a wrong size", [&] { return listed(one, [](Manifest& m) { m.files[0].size += 1; }); },
       "mismatch", one[0].path, ""},
      {"a wrong kind", [&] { return listed(one, [](Manifest& m) { m.files[0].kind = "chain"; }); },
       "mismatch", one[0].path, ""},
      {"an id the file doesn't hold",
       [&] { return listed(one, [](Manifest& m) { m.files[0].id = "r2"; }); }, "mismatch",
       one[0].path, ""},
      {"an id padded with a blank",
       [&] {
         // The manifest and the file agree on the padded id, so this is no mismatch: an id with a
         // blank in front counts as none.
         return listed({{"environments/dev.environment.json",
                         "environment",
                         " e1",
                         "Dev",
                         R"({"id": " e1", "name": "Dev", "variables": []})",
                         {}}});
       },
       "malformed", "environments/dev.environment.json",
       "environments/dev.environment.json can’t be read: the file has no id field"},
      {"a file that doesn't decode",
       [&] {
         // Size and digest are right for this text, so the file gets as far as decoding, where an
         // array is no request.
         return listed({{"collections/x.request.json", "request", "", "", "[1]", {}}});
       },
       "malformed", "collections/x.request.json", ""},
      {"two monitors with one id",
       [&] {
         // Both files are valid alone. The later one is reported, and the message names the one
         // that had the id first.
         return listed(
             {{"monitors/uptime/a.monitor.json", "monitor", "m1", "A", MonitorJSON("m1", "A"), {}},
              {"monitors/uptime/b.monitor.json",
               "monitor",
               "m1",
               "B",
               MonitorJSON("m1", "B"),
               {}}});
       },
       "duplicateId", "monitors/uptime/b.monitor.json",
       "monitors/uptime/b.monitor.json has the same id as monitors/uptime/a.monitor.json"},
      {"an entry not listed",
       [&] { return with_entry(Raw("monitors/uptime/x.monitor.json", MonitorJSON("x", "X"))); },
       "notListed", "monitors/uptime/x.monitor.json", ""},
      {"nothing listed", [&] { return Zip({}); }, "empty", "",
       "the archive has no files to import"},
      {"secrets of a request",
       [&] {
         // The secrets call the file an environment, but its path belongs to the request in the
         // listing.
         return listed(one, [&](Manifest& m) {
           m.secrets.push_back({"environment", "r1", "Login", one[0].path, {"token"}});
         });
       },
       "secret", one[0].path, ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadBytes(c.bytes());
    ASSERT_FALSE(read);
    // Each refusal must carry a Problem; the pointer is checked before the code and file are read
    // through it.
    const Problem* p = ProblemOf(read.error());
    ASSERT_NE(p, nullptr) << read.error().Message();
    EXPECT_EQ(p->code, c.code) << read.error().Message();
    EXPECT_EQ(p->file, c.file);
    // The texts are compared only where a case gives one, so the other cases don't break when the
    // wording changes.
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().Message(), c.message);
    }
  }
}

// A number above the known formats is refused with the code "format" and advice to update. These
// values are no version at all and get the code "manifest" instead.
TEST(Read, ManifestFormatMustBeAWholeNumberFromOne) {
  // The last, empty string stands for a manifest without the field.
  for (const char* format : {"0", "-1", "1.5", "\"1\"", "null", ""}) {
    SCOPED_TRACE(format);
    const std::string text =
        *format ? std::string(R"({"format": )") + format + "}" : std::string("{}");
    auto read = ReadBytes(RawZip({Raw("manifest.json", text)}));
    ASSERT_FALSE(read);
    EXPECT_EQ(ProblemOf(read.error())->code, "manifest");
    EXPECT_EQ(read.error().Message(), "manifest.json has no valid format version");
  }
}

// The counterpart of the refusals: archives that touch a limit or an allowance and still have to
// be read.
TEST(Read, AcceptsWhatTheLimitsAllow) {
  // Folders are skipped, digests match in any case, secrets may be absent, and one identifier
  // may serve a monitor and a request.
  std::vector<File> files = {
      {"collections/login.request.json", "request", "m1", "Login", RequestJSON("m1", "Login"), {}},
      {"monitors/uptime/health.monitor.json",
       "monitor",
       "m1",
       "Health",
       MonitorJSON("m1", "Health"),
       {}},
  };
  // The edit and the extra folder entry go into one archive, so both allowances are checked in a
  // single read.
  const std::string bytes =
      Zip(files,
          [](Manifest& m) {
            // Our digests are written in lower case; upper case has to match too.
            for (ManifestFile& f : m.files) {
              for (char& c : f.sha256)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
          },
          {Raw("monitors/").Mode(040755)});
  auto read = ReadBytes(bytes);
  ASSERT_TRUE(read) << read.error().Message();
  // The folder entry must leave no trace among the files.
  EXPECT_EQ(read->files, files);
  EXPECT_TRUE(read->manifest.secrets.empty());

  // 5,001 entries: the manifest and 5,000 files.
  std::vector<File> many;
  // Paths run from r10000 to r14999, so they all have the same length and sort in the order they
  // are made. The ids are unique too, as a repeated one would be refused.
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "r" + std::to_string(i);
    many.push_back({"collections/r" + std::to_string(10000 + i) + ".request.json",
                    "request",
                    id,
                    "Login",
                    RequestJSON(id, "Login"),
                    {}});
  }
  // This is the most that fits; the forged count above is one entry more.
  auto all = ReadBytes(Zip(many));
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->files.size(), 5000u);

  // An entry of exactly 1 MiB is never refused for its ratio.
  std::string padded = RequestJSON("p", "Login");
  // JSON allows blanks after its end, so the padded text still decodes. It packs far better than
  // 100 to 1, so only its size of 1,048,576 bytes keeps it from being refused.
  padded.resize(1 << 20, ' ');
  auto roomy =
      ReadBytes(Zip({{"collections/p.request.json", "request", "p", "Login", padded, {}}}));
  EXPECT_TRUE(roomy) << roomy.error().Message();
}

// The forged entries above follow our own idea of the format; here a common tool writes the link
// and the encryption.
TEST(Read, RefusesLinksAndEncryptionFromTheZipCommand) {
  vault::testing::TempFolder tmp("archive");
  const auto root = tmp.path();
  vault::testing::TempFolder::Write(root, "collections/login.request.json",
                                    RequestJSON("r1", "Login"));
  // Lists the request alone. The link on disk is not listed, yet it must be refused for being a
  // link.
  vault::testing::TempFolder::Write(root, "manifest.json", ManifestBytes(ManifestOf(OneRequest())));
  std::filesystem::create_symlink("login.request.json", root / "collections/link.request.json");
  const std::string cd = "cd " + vault::testing::Quoted(root) + " && ";
  // `options` go to zip as they are: -y stores a link as a link instead of the file it points to,
  // and -P encrypts with the given password.
  struct Case {
    std::string archive;
    std::string options;
    std::string extra;
    std::string code;  // empty: read
  } cases[] = {
      {"linked.zip", "-y", "collections/link.request.json", "link"},
      {"locked.zip", "-P secret", "", "encrypted"},
      {"plain.zip", "", "", ""},
  };
  // The archives are written into the folder they are made from, which does no harm because the
  // files to pack are named one by one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    auto [out, ok] = vault::testing::Shell(
        "cd " + vault::testing::Quoted(root) + " && zip -q " + c.options + " " + c.archive +
        " manifest.json collections/login.request.json " + c.extra);
    ASSERT_TRUE(ok) << out;
    auto read = ReadBytes(vault::testing::TempFolder::Read(root / c.archive));
    // The plain archive is the control: it is read in full, so the two refusals come from the link
    // and the encryption and not from how zip writes.
    if (c.code.empty()) {
      ASSERT_TRUE(read) << read.error().Message();
      EXPECT_EQ(read->files, OneRequest());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(ProblemOf(read.error())->code, c.code) << read.error().Message();
    }
  }
}

}  // namespace
}  // namespace dravo::archive
