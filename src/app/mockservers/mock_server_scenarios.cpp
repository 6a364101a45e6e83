#include "app/mockservers/mock_server_scenarios.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/mocks/naming.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_server_workspace.h"
#include "app/traffic/recorded_traffic.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/base_url.h"
#include "domain/mocks/limits.h"
#include "domain/traffic/id.h"
#include "domain/traffic/path_template.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/rule_bodies.h"
#include "platform/storage/vault/source_tree.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxName = 120;

std::string Cut(std::string_view text, std::size_t count) {
  return std::string(base::utf8::Prefix(text, count));
}

// The new server's files, put together in memory and written by the store's import: endpoint
// files as text, bodies streamed from the recorded exchanges with the base URLs rewritten.
class TrafficTree final : public vault::SourceTree {
 public:
  TrafficTree(const base::Context& ctx, const RecordedTraffic& core, std::vector<std::string> bases)
      : ctx_(ctx), core_(core), bases_(std::move(bases)) {
    folders_[""];
  }

  // The folder of the segments, each made a harmless folder name; created when missing.
  std::string Folder(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) {
      std::string name = vault::Slugify(FolderSegment(segment));
      if (name.empty()) name = "_";
      folders_[path].folders.insert(name);
      path = path.empty() ? name : path + "/" + name;
      folders_[path];
    }
    return path;
  }

  // The endpoint's file and its body file, under names free in the folder.
  void Add(const std::string& folder, mocks::Rule rule, const BodySource& body) {
    Listing& listing = folders_[folder];
    std::string base = vault::Slugify(rule.name);
    if (base.empty()) base = "endpoint";
    const std::string extension = vault::BodyExtension(rule.response.ContentType(), ".bin");
    std::string stem = base;
    for (int n = 2; listing.files.contains(stem + std::string(vault::kEndpointSuffix)) ||
                    listing.folders.contains(stem + std::string(vault::kEndpointSuffix));
         ++n) {
      stem = base + " " + std::to_string(n);
    }
    const bool has_body = !body.ref.empty() || !body.inline_bytes.empty();
    rule.response.body_file = has_body ? stem + ".body" + extension : std::string();
    auto text = base::json::MarshalIndent(rule);
    Put(folder, stem + std::string(vault::kEndpointSuffix),
        File{.text = text ? *text + "\n" : std::string(), .body = std::nullopt});
    if (has_body) Put(folder, rule.response.body_file, File{.text = {}, .body = body});
  }

  l10n::Result<std::vector<vault::Entry>> List(std::string_view folder) const override {
    std::vector<vault::Entry> out;
    auto it = folders_.find(std::string(folder));
    if (it == folders_.end()) return out;
    for (const auto& name : it->second.folders) out.push_back({name, vault::EntryType::kFolder});
    for (const auto& name : it->second.files) out.push_back({name, vault::EntryType::kFile});
    std::sort(out.begin(), out.end(),
              [](const vault::Entry& a, const vault::Entry& b) { return a.name < b.name; });
    return out;
  }

  l10n::Result<std::string> Read(std::string_view file) const override {
    const File& found = files_.at(std::string(file));
    if (!found.body) return found.text;
    auto reader = Body(*found.body);
    if (!reader) return std::unexpected(reader.error());
    std::string out;
    while (true) {
      auto chunk = reader->read(kChunk);
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return out;
      out += *chunk;
    }
  }

  l10n::Result<void> WriteTo(std::string_view file, const fs::path& target) const override {
    const File& found = files_.at(std::string(file));
    if (!found.body) return vault::SourceTree::WriteTo(file, target);
    auto reader = Body(*found.body);
    if (!reader) return std::unexpected(reader.error());
    // A new file in the import's private folder: no temporary file or sync per body, since the
    // import publishes the folder only once it reads back whole.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    vault::kFileMode);
    if (fd < 0) return std::unexpected(l10n::Error::Os("open", target.string(), errno));
    safefs::File out(fd, target);
    while (true) {
      auto chunk = reader->read(kChunk);
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) break;
      if (auto written = out.Write(*chunk); !written) return written;
    }
    return out.Close();
  }

 private:
  struct Listing {
    std::set<std::string> folders;
    std::set<std::string> files;
  };
  struct File {
    std::string text;
    std::optional<BodySource> body;
  };
  struct Opened {
    std::shared_ptr<BodyStream> stream;
    vault::ByteReader read;
  };

  void Put(const std::string& folder, const std::string& name, File file) {
    folders_[folder].files.insert(name);
    files_[folder.empty() ? name : folder + "/" + name] = std::move(file);
  }

  l10n::Result<Opened> Body(const BodySource& source) const {
    auto opened = core_.OpenBody(source);
    if (!opened) return std::unexpected(opened.error());
    std::shared_ptr<BodyStream> stream = std::move(*opened);
    return Opened{stream, RewritingReader(ReaderOf(ctx_, stream), bases_)};
  }

  static constexpr std::size_t kChunk = 64 * 1024;

  const base::Context& ctx_;
  const RecordedTraffic& core_;
  std::vector<std::string> bases_;
  std::map<std::string, Listing> folders_;
  std::map<std::string, File> files_;
};

struct Run {
  const base::Context& ctx;
  const MockServerBuild& build;
  std::vector<std::string> hosts;
  TrafficTree& tree;
  MockServerDraft draft;
  // Endpoint label and condition key → the host that took it first.
  std::map<std::pair<std::string, std::string>, std::string> taken;
};

void AddVariant(Run& run, const traffic::Endpoint& endpoint, const traffic::Detail& sample,
                const std::vector<mocks::Condition>& conditions) {
  const std::string path = ShownPath(endpoint);
  // Every segment but the last becomes a folder; paths of fewer than two segments stay at the
  // server's top level.
  auto segments = PathSegments(path);
  if (!segments.empty()) segments.pop_back();
  const std::string folder = run.tree.Folder(segments);
  MockDraft draft = MockFromDetail(sample);
  mocks::Rule rule = draft.rule;
  rule.id = traffic::NewID().String();
  rule.name = Cut(EndpointName(path) + VariantName("", conditions), kMaxName);
  rule.match.host.clear();
  rule.match.path = MockPattern(endpoint);
  rule.match.conditions = conditions;
  rule.enabled = true;
  for (auto& header : rule.response.headers) {
    header.value = mocks::RewriteBaseURLs(header.value, run.hosts);
  }
  const std::string where = sample.method + " " + path + VariantName("", conditions) + ": ";
  for (const auto& warning : draft.warnings) run.draft.warnings.push_back(where + warning);
  run.tree.Add(folder, std::move(rule), draft.body);
}

l10n::Result<void> AddEndpoint(Run& run, const traffic::Endpoint& endpoint) {
  if (base::utf8::EqualFold(endpoint.method, "CONNECT")) return {};
  auto traffic = AnalyseEndpoint(run.ctx, run.build.session.Recorded(), endpoint);
  if (!traffic) return std::unexpected(traffic.error());
  const std::string label = base::utf8::ToUpper(endpoint.method) + " " + ShownPath(endpoint);
  bool saved_any = false;
  for (const auto& variant : traffic->split.variants) {
    const std::string suffix = VariantName("", variant.conditions);
    auto key = std::make_pair(label, mocks::ConditionsKey(variant.conditions));
    if (auto owner = run.taken.find(key); owner != run.taken.end()) {
      run.draft.warnings.push_back(l10n::T(
          "core.mock-server-scenarios.warning.endpoint-taken",
          {{"endpoint", label + suffix}, {"owner", owner->second}, {"host", endpoint.host}}));
      continue;
    }
    const traffic::Detail& sample = traffic->exchanges[variant.sample];
    if (auto informational = InformationalWarning(sample.status_code)) {
      run.draft.warnings.push_back(label + suffix + ": " + *informational);
      continue;
    }
    run.taken.emplace(std::move(key), endpoint.host);
    AddVariant(run, endpoint, sample, variant.conditions);
    saved_any = true;
  }
  if (saved_any) {
    if (auto summary = traffic->Summary()) run.draft.variants.push_back(std::move(*summary));
    for (const auto& warning : traffic->Warnings()) {
      run.draft.warnings.push_back(label + ": " + warning);
    }
  }
  return {};
}

// The endpoints are analysed first; the store then writes the whole server in one import, so a
// failure or a stop at any step leaves no half-built server behind.
l10n::Result<MockServerDraft> FromEndpoints(const base::Context& ctx, const MockServerBuild& build,
                                            std::string_view name, std::vector<std::string> hosts,
                                            const std::vector<traffic::Endpoint>& endpoints) {
  auto servers = build.store.List(ctx);
  if (!servers) return std::unexpected(servers.error());
  auto port = mocks::FreePort(*servers, build.reserved);
  if (!port) return std::unexpected(port.error());
  TrafficTree tree(ctx, build.session.Recorded(), hosts);
  Run run{.ctx = ctx,
          .build = build,
          .hosts = std::move(hosts),
          .tree = tree,
          .draft = {},
          .taken = {}};
  for (const auto& endpoint : endpoints) {
    if (ctx.Done()) return std::unexpected(vault::ContextError(ctx));
    if (auto added = AddEndpoint(run, endpoint); !added) return std::unexpected(added.error());
  }
  auto server = build.store.ImportServer(ctx, traffic::NewID().String(), name, "", *port, tree,
                                         [] { return traffic::NewID().String(); });
  if (!server) {
    build.logger.Warn("create mock server from traffic", {{"error", server.error().Message()}});
    return std::unexpected(server.error());
  }
  run.draft.server = std::move(*server);
  if (auto reloaded = build.session.Mocks().ReloadMockServers(ctx); !reloaded) {
    run.draft.reload_error = reloaded.error();
  }
  return std::move(run.draft);
}

}  // namespace

std::string BranchServerName(std::string_view host, std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return Cut(std::string(host) + std::string(path), kMaxName);
}

std::string SelectionServerName(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& host : hosts) out += (out.empty() ? "" : ", ") + host;
  return Cut(out, kMaxName);
}

std::string FolderSegment(std::string_view segment) {
  if (segment == "." || segment == "..") return std::string(segment.size(), '_');
  std::string out(segment);
  for (char& c : out) {
    if (c == '\\' || c == ':') c = '_';
  }
  if (vault::IsReservedWindowsName(out)) out = "_" + out;
  return Cut(out, static_cast<std::size_t>(mocks::kMaxNameLength));
}

l10n::Result<MockServerDraft> FromBranch(const base::Context& ctx, const MockServerBuild& build,
                                         std::string_view host, std::string_view path) {
  if (base::TrimSpace(host).empty()) return std::unexpected(kNoNode);
  const auto& exchanges = build.session.Recorded().Exchanges();
  std::vector<traffic::Endpoint> endpoints;
  if (exchanges) {
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    filter.host = std::string(host);
    filter.path_template = traffic::EndpointTemplate(path);
    auto found = exchanges->Endpoints(ctx, filter);
    if (!found) return std::unexpected(found.error());
    endpoints = std::move(*found);
  }
  return FromEndpoints(ctx, build, BranchServerName(host, path), {std::string(host)}, endpoints);
}

l10n::Result<MockServerDraft> FromSelection(const base::Context& ctx, const MockServerBuild& build,
                                            const std::vector<EndpointRef>& refs) {
  auto selected = SelectEndpoints(ctx, build.session.Recorded(), refs);
  if (!selected) return std::unexpected(selected.error());
  return FromEndpoints(ctx, build, SelectionServerName(selected->hosts), selected->hosts,
                       selected->endpoints);
}

}  // namespace dravo::app
