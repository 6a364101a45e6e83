#include "platform/storage/vault/rule_files.h"

#include <unistd.h>

#include <cerrno>
#include <map>

#include "base/json.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::vault {

namespace {

using l10n::Error;
using l10n::Result;

// The only part of a rule file these steps look at.
struct BodyRef {
  std::string body_file;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("bodyFile", &BodyRef::body_file)};
  }
};
struct RuleRef {
  BodyRef response;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("response", &RuleRef::response)};
  }
};

// The rule's body reference; empty when it has none or the file doesn't read.
std::string BodyFileOf(const fs::path& path) {
  RuleRef rule;
  if (!ReadJSON(path, rule)) return "";
  return rule.response.body_file;
}

}  // namespace

FixFunc FixRule(std::string suffix) {
  return [suffix = std::move(suffix)](const fs::path& path, const std::string& id) -> Result<void> {
    std::map<std::string, std::string> fields{{"id", id}};
    fs::path copied;
    std::string reference = BodyFileOf(path);
    if (!reference.empty()) {
      fs::path folder = path.parent_path();
      std::string own = BodyBase(path, suffix) + ".body" + ExtensionOf(reference);
      fs::path source = ResolveBody(folder, reference);
      fs::path target = folder / own;
      if (reference != own && !source.empty() && FileIsFree(target) &&
          CopyFileAtomic(source, target)) {
        fields["response.bodyFile"] = own;
        copied = target;
      }
    }
    auto r = RewriteFields(path, fields);
    // Left behind, the copied body would block the next repair from giving the copy its own.
    if (!r && !copied.empty()) (void)RemoveBody(copied);
    return r;
  };
}

Result<void> DeleteRuleFile(const fs::path& path, std::string_view suffix) {
  fs::path folder = path.parent_path();
  std::string reference = BodyFileOf(path);
  if (::unlink(path.c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path.string(), errno),
                                       "platform.vault.error.delete",
                                       {{"file", BodyBase(path, suffix)}}));
  }
  fs::path body = ResolveBody(folder, reference);
  if (body.empty()) return {};
  // A body that another rule of the folder names stays; so does one when the folder can't be read.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& other = it->path();
    if (!other.filename().string().ends_with(suffix)) continue;
    std::string named = BodyFileOf(other);
    fs::path other_body = ResolveBody(folder, named);
    if (other_body.empty()) continue;
    if (named == reference || SameFile(other_body, body)) return {};
  }
  if (ec) return {};
  return RemoveBody(body);
}

}  // namespace dravo::vault
