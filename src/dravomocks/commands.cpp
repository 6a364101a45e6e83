// The small commands: `ca export` and `cases list`.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "base/strings.h"
#include "dravomocks/headless.h"
#include "dravomocks/invocation.h"
#include "platform/certs/authority.h"
#include "platform/certs/certificate.h"

namespace dravo::dravomocks {
namespace {

using l10n::Error;

// The document of `cases list --json`; both lists are always written.
struct CaseListEntry {
  std::string id;
  std::string name;
  std::int64_t mocks = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &CaseListEntry::id), Member("name", &CaseListEntry::name),
                      Member("mocks", &CaseListEntry::mocks)};
  }
};
struct CaseListing {
  std::vector<CaseListEntry> cases;
  std::vector<mocks::Problem> warnings;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("cases", &CaseListing::cases),
                      Member("warnings", &CaseListing::warnings)};
  }
};

bool IsHelpWord(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

// Creates or truncates the file (0644) and writes the bytes.
l10n::Result<void> WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::Os("open", path, errno));
  if (auto written = DescriptorWriter(fd, path)(bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return std::unexpected(Error::Os("close", path, errno));
  return {};
}

}  // namespace

l10n::Result<void> Invocation::Certificate(std::span<const std::string> args) const {
  if (!args.empty() && IsHelpWord(args[0])) return Out(Usage());
  if (args.empty() || args[0] != "export") {
    return std::unexpected(InvalidArguments("expected the command “ca export”"));
  }
  std::string format = "pem";
  std::string out;
  FlagSet flags;
  flags.Text("format", &format);
  flags.Text("out", &out);
  if (auto parsed = Parse(flags, args.subspan(1)); !parsed) return parsed;
  const std::string chosen = base::AsciiLower(format);
  if (chosen != "pem" && chosen != "der") {
    return std::unexpected(
        InvalidArguments("the certificate format is pem or der, got “" + format + "”"));
  }
  auto folders = layout();
  if (!folders) return std::unexpected(folders.error());

  std::optional<std::string> before;
  if (auto current = certs::Load(folders->data / "Certificates")) {
    before = certs::Fingerprint(current->certificate());
  }
  auto authority = LoadHeadlessAuthority(*folders);
  if (!authority) return std::unexpected(Error::Named("root certificate", authority.error()));
  const certs::Certificate& certificate = authority->certificate();
  // Made from the certificate itself: never the key, whatever the file beside it holds.
  const std::string bytes = chosen == "pem" ? certificate.Pem() : certificate.Der();
  const std::string fingerprint = certs::Fingerprint(certificate);
  const std::string file = authority->GetInfo().file_path;
  if (!before) {
    Err("Created a new root certificate " + file + "\n");
  } else if (*before != fingerprint) {
    Err("The root certificate was issued again because the previous one expired: " + file +
        ". Install the new one in the system and on devices\n");
  }
  if (!out.empty()) {
    if (auto written = WriteFile(out, bytes); !written) {
      return std::unexpected(Error::Named("write certificate to " + out, written.error()));
    }
    Err("Certificate written to " + out + ", SHA-256 fingerprint " + fingerprint + "\n");
    return {};
  }
  return Out(bytes);
}

l10n::Result<void> Invocation::Cases(const base::Context& ctx,
                                     std::span<const std::string> args) const {
  if (!args.empty() && IsHelpWord(args[0])) return Out(Usage());
  if (args.empty() || args[0] != "list") {
    return std::unexpected(InvalidArguments("expected the command “cases list”"));
  }
  std::string workspace;
  bool json = false;
  FlagSet flags;
  flags.Text("workspace", &workspace);
  flags.Bool("json", &json);
  if (auto parsed = Parse(flags, args.subspan(1)); !parsed) return parsed;
  if (base::TrimSpace(workspace).empty()) {
    return std::unexpected(InvalidArguments("the --workspace option is missing"));
  }
  auto read = ReadCases(ctx, workspace);
  if (!read) return std::unexpected(read.error());
  for (const mocks::Problem& problem : read->problems) {
    Err("warning: " + problem.path + ": " + problem.message + "\n");
  }
  auto enabled = [](const mocks::Case& item) {
    std::int64_t count = 0;
    for (const auto& o : item.overrides) count += o.enabled ? 1 : 0;
    return count;
  };
  if (!json) {
    std::string text;
    for (const mocks::Case& item : read->cases) {
      text += item.name + "\t" + std::to_string(enabled(item)) + "\n";
    }
    if (text.empty()) return {};
    return Out(text);
  }
  CaseListing listing;
  for (const mocks::Case& item : read->cases) {
    listing.cases.push_back({.id = item.id, .name = item.name, .mocks = enabled(item)});
  }
  listing.warnings = read->problems;
  auto text = base::json::Marshal(listing);
  if (!text) return std::unexpected(Error::Plain(text.error().message));
  return Out(*text + "\n");
}

}  // namespace dravo::dravomocks
