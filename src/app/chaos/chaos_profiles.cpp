// The edits of a session's chaos profiles: each writes the profile files, then reloads them.

#include "app/chaos/session_chaos_live.h"
#include "domain/chaos/errors.h"

namespace dravo::app::detail {
namespace {

// The written value once the profiles are reloaded; the write's error, else the reload's.
template <class T>
l10n::Result<T> Reloaded(const base::Context& ctx, SessionChaos& chaos, l10n::Result<T> written) {
  if (!written) return written;
  if (auto reloaded = chaos.Reload(ctx); !reloaded) return std::unexpected(reloaded.error());
  return written;
}

}  // namespace

l10n::Result<chaos::Profile> LiveSessionChaos::CreateProfile(const base::Context& ctx,
                                                             std::string_view name) {
  return Reloaded(ctx, *this, files_.Create(ctx, name));
}

l10n::Result<chaos::Profile> LiveSessionChaos::RenameProfile(const base::Context& ctx,
                                                             const chaos::ProfileID& id,
                                                             std::string_view name) {
  return Reloaded(ctx, *this, files_.Rename(ctx, id, name));
}

l10n::Result<chaos::Profile> LiveSessionChaos::DuplicateProfile(const base::Context& ctx,
                                                                const chaos::ProfileID& id) {
  auto source = files_.Get(ctx, id);
  if (!source) return std::unexpected(source.error());
  auto all = files_.List(ctx);
  if (!all) return std::unexpected(all.error());
  return Reloaded(ctx, *this, files_.Copy(ctx, id, chaos::CopyName(*all, source->name)));
}

l10n::Result<chaos::Rule> LiveSessionChaos::SaveRule(const base::Context& ctx,
                                                     const chaos::ProfileID& id,
                                                     const chaos::Rule& rule) {
  return Reloaded(ctx, *this, files_.SaveRule(ctx, id, rule));
}

l10n::Result<chaos::Rule> LiveSessionChaos::SetRuleEnabled(const base::Context& ctx,
                                                           const chaos::ProfileID& id,
                                                           const chaos::RuleID& rule_id, bool on) {
  auto profile = files_.Get(ctx, id);
  if (!profile) return std::unexpected(profile.error());
  for (chaos::Rule rule : profile->rules) {
    if (rule.id != rule_id) continue;
    rule.enabled = on;
    return SaveRule(ctx, id, rule);
  }
  return std::unexpected(chaos::kRuleNotFound);
}

l10n::Result<void> LiveSessionChaos::DeleteRule(const base::Context& ctx,
                                                const chaos::ProfileID& id,
                                                const chaos::RuleID& rule_id) {
  if (auto deleted = files_.DeleteRule(ctx, id, rule_id); !deleted) return deleted;
  return Reload(ctx);
}

l10n::Result<chaos::Profile> LiveSessionChaos::MoveRule(const base::Context& ctx,
                                                        const chaos::ProfileID& id,
                                                        const chaos::RuleID& rule_id,
                                                        std::int64_t index) {
  return Reloaded(ctx, *this, files_.MoveRule(ctx, id, rule_id, index));
}

}  // namespace dravo::app::detail
