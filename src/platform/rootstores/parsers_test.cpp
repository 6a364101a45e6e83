#include "platform/rootstores/parsers.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/fixtures_test.h"
#include "platform/rootstores/store.h"
#include "testing/temp_dir.h"

namespace dravo::rootstores {
namespace {

using namespace test;
using dravo::testing::TempDir;

// Writes a tar.gz with python's tarfile: `body` is Python code adding members to `t`.
std::string PythonTarGz(const TempDir& dir, const std::string& body, const std::string& arg = "") {
  const std::string out = dir.File("made.tar.gz");
  Run("python3 -c " +
      Quoted("import io, sys, tarfile\nt = tarfile.open(sys.argv[1], 'w:gz', compresslevel=1)\n" +
             body + "\nt.close()") +
      " " + Quoted(out) + " " + Quoted(arg));
  return ReadFile(out);
}

TEST(ParsePEM, KeepsCertificateBlocksOnly) {
  TempDir dir("rootstores");
  const std::string one = SelfSigned(dir.path(), "One", 10);
  const std::string two = SelfSigned(dir.path(), "Two", 10);
  const std::string key = ReadFile(dir.path() / "One.key");
  const std::string broken =
      "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const std::string undecodable =
      "-----BEGIN CERTIFICATE-----\n@@@@ not base64 @@@@\n-----END CERTIFICATE-----\n";
  const auto found =
      ParsePEM("header text\n" + one + key + broken + undecodable + "between\n" + two + "tail");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].CommonName(), "One");
  EXPECT_EQ(found[1].CommonName(), "Two");
  EXPECT_TRUE(ParsePEM("").empty());
  EXPECT_TRUE(ParsePEM("no blocks at all").empty());

  auto none = ParseOpenRoots(key);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "the list has no certificates");
  auto bundle = ParseOpenRoots(PackageBundle());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->size(), PackageFiles().size());
}

TEST(Store, OneRootPerSubjectAndKey) {
  TempDir dir("rootstores");
  const auto short_lived = ParsePEM(SelfSigned(dir.path(), "Same", 1)).at(0);
  const auto long_lived = ParsePEM(SelfSigned(dir.path(), "Same", 900)).at(0);
  const auto other = ParsePEM(SelfSigned(dir.path(), "Other", 900)).at(0);
  ASSERT_NE(short_lived.Der(), long_lived.Der());
  EXPECT_EQ(RootKey(short_lived), RootKey(long_lived));
  EXPECT_NE(rootstores::Fingerprint(short_lived), rootstores::Fingerprint(long_lived));
  EXPECT_EQ(rootstores::Fingerprint(other).size(), 64u);
  EXPECT_EQ(RootKey(other).find_first_not_of("0123456789abcdef"), std::string::npos);

  const Store store = NewStore(kAndroid, "14", 34, "src", {short_lived, other, long_lived});
  ASSERT_EQ(store.certs.size(), 2u);
  EXPECT_EQ(store.certs[0].Der(), short_lived.Der());
  EXPECT_TRUE(store.Has(short_lived));
  EXPECT_TRUE(store.Has(long_lived));
  EXPECT_FALSE(NewStore(kAndroid, "14", 34, "src", {other}).Has(long_lived));
}

TEST(ParseAndroidArchive, ReadsEveryPemFile) {
  TempDir dir("rootstores");
  const auto files = PackageFiles();
  auto all = ParseAndroidArchive(TarGz(dir.path(), files));
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), files.size());
  // Folders and links are passed over; a text file without blocks adds nothing.
  const std::string mixed = PythonTarGz(dir, R"(
def add(name, data=b'', kind=tarfile.REGTYPE):
    info = tarfile.TarInfo(name); info.type = kind; info.size = len(data)
    if kind == tarfile.SYMTYPE: info.linkname = 'a.0'
    t.addfile(info, io.BytesIO(data))
add('files', kind=tarfile.DIRTYPE)
add('files/a.0', open(sys.argv[2], 'rb').read())
add('files/link.0', kind=tarfile.SYMTYPE)
add('files/README', b'no certificates here')
)",
                                        PackageFiles().front().string());
  auto one = ParseAndroidArchive(mixed);
  ASSERT_TRUE(one) << one.error().Message();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(rootstores::Fingerprint(one->front()),
            rootstores::Fingerprint(ParsePEM(ReadFile(PackageFiles().front())).at(0)));
}

TEST(ParseAndroidArchive, Refusals) {
  TempDir dir("rootstores");
  l10n::Set("en");
  const std::string pem = ReadFile(PackageFiles().front());
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not gzip", pem, "the archive isn’t gzip-compressed"},
      {"no certificates",
       PythonTarGz(dir,
                   "i = tarfile.TarInfo('README'); i.size = 2\nt.addfile(i, io.BytesIO(b'hi'))"),
       "the archive has no certificates"},
      {"past 64 MiB", PythonTarGz(dir, R"(
class Zeros(io.RawIOBase):
    def readable(self):
        return True
    def readinto(self, b):
        b[:] = bytes(len(b)); return len(b)
i = tarfile.TarInfo('files/big.0'); i.size = 80 << 20
t.addfile(i, io.BufferedReader(Zeros())))"),
       "the archive is larger than 64 MB after unpacking"},
      {"entries",
       PythonTarGz(
           dir, "for n in range(4097):\n    t.addfile(tarfile.TarInfo('e%d' % n), io.BytesIO())"),
       "the archive has more than 4,096 entries"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseAndroidArchive(c.bytes);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().Message(), c.message) << c.name;
  }
  // A truncated archive is a read failure, not a short list.
  const std::string whole = TarGz(dir.path(), PackageFiles());
  EXPECT_FALSE(ParseAndroidArchive(whole.substr(0, whole.size() / 2)));
}

std::vector<std::string> Made(int count, char seed) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string f(64, seed);
    const std::string n = std::to_string(1000 + i);
    f.replace(60, 4, n);
    out.push_back(f);
  }
  return out;
}

std::vector<std::string> Twice(std::vector<std::string> list) {
  const auto copy = list;
  list.insert(list.end(), copy.begin(), copy.end());
  return list;
}

TEST(ParseApplePage, TrustedSectionOnly) {
  l10n::Set("en");
  const auto trusted = Made(50, 'A');
  auto page = ParseApplePage(ApplePage(trusted, Made(10, 'B')));
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(*page, std::set<std::string>(trusted.begin(), trusted.end()));
  // Lower-case digits are listed in upper case; the other heading also opens the section.
  std::vector<std::string> lower;
  for (std::string f : trusted) {
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower.push_back(f);
  }
  auto included = ParseApplePage(ApplePage(lower, {}, "Included Root Certificates"));
  ASSERT_TRUE(included);
  EXPECT_EQ(*included, *page);

  struct Case {
    std::string name;
    std::string page;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"49", ApplePage(Made(49, 'A'), Made(10, 'B')),
            "only 49 fingerprints found, the page format has changed"},
           {"no heading", ApplePage(trusted, {}, "Other certificates"),
            "the trusted roots section wasn’t found"},
           {"repeated", ApplePage(Twice(Made(49, 'A')), {}),
            "only 49 fingerprints found, the page format has changed"},
       }) {
    auto parsed = ParseApplePage(c.page);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().Message(), c.message) << c.name;
  }
}

TEST(ParseApplePage, Russian) {
  l10n::Set("ru");
  auto parsed = ParseApplePage(ApplePage(Made(49, 'A'), {}));
  l10n::Set("en");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message(), "найдено только 49 отпечатков, формат страницы изменился");
}

}  // namespace
}  // namespace dravo::rootstores
