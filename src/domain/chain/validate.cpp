#include "domain/chain/validate.h"

#include <unordered_set>

#include "base/utf8.h"
#include "domain/apiclient/capture.h"
#include "domain/fieldpath/path.h"

namespace dravo::chain {
namespace {

using l10n::Args;
using Found = l10n::Result<void>;

constexpr std::string_view kKey = "domain.chain.problem.";

l10n::Phrase Message(std::string_view name, const Args& args) {
  return l10n::Phrase::New(std::string(kKey) + std::string(name), args);
}

std::unexpected<l10n::Error> ChainProblem(std::string_view code, std::string_view name,
                                          Args args = {}) {
  Problem p;
  p.code = std::string(code);
  p.message = Message(name, args);
  return std::unexpected(ProblemError(std::move(p)));
}

std::unexpected<l10n::Error> AuthProblem(std::string_view code, std::string_view field,
                                         std::string_view name, Args args = {}) {
  Problem p;
  p.code = std::string(code);
  p.field = std::string(field);
  p.message = Message(name, args);
  return std::unexpected(ProblemError(std::move(p)));
}

// Problems of one step: every one carries the step's number in its message.
class StepProblems {
 public:
  explicit StepProblems(int position) : position_(position) {}

  std::unexpected<l10n::Error> Make(std::string_view code, std::string_view name, Args args = {},
                                    int condition = -1, std::string_view part = {},
                                    int row = -1) const {
    args.insert_or_assign("step", MessageStep(position_));
    Problem p;
    p.code = std::string(code);
    p.step = position_;
    p.condition = condition;
    p.part = std::string(part);
    p.row = row;
    p.message = Message(name, args);
    return std::unexpected(ProblemError(std::move(p)));
  }

 private:
  int position_;
};

bool ParsesAsPath(std::string_view text) { return fieldpath::Parse(text).has_value(); }

Found CheckAuth(const Auth& auth) {
  if (auth.sign_in.empty()) return AuthProblem(kProblemAuthRequest, kFieldSignIn, "auth-sign-in");
  if (auth.refresh == auth.sign_in) {
    return AuthProblem(kProblemAuthRequest, kFieldRefresh, "auth-refresh-same");
  }
  if (auth.token_path.empty()) {
    return AuthProblem(kProblemAuthPath, kFieldTokenPath, "auth-token-path");
  }
  const std::pair<std::string_view, const std::string*> paths[] = {
      {kFieldTokenPath, &auth.token_path},
      {kFieldRefreshPath, &auth.refresh_path},
      {kFieldExpiresPath, &auth.expires_path}};
  for (const auto& [field, path] : paths) {
    if (!path->empty() && !ParsesAsPath(*path)) {
      return AuthProblem(kProblemAuthPath, field, "auth-path", {{"path", *path}});
    }
  }
  if (!apiclient::ValidVariableName(auth.token_variable)) {
    return AuthProblem(kProblemAuthVariable, kFieldTokenVariable, "auth-variable",
                       {{"name", auth.token_variable}});
  }
  if (!auth.refresh_path.empty()) {
    if (!apiclient::ValidVariableName(auth.refresh_variable)) {
      return AuthProblem(kProblemAuthVariable, kFieldRefreshVariable, "auth-variable",
                         {{"name", auth.refresh_variable}});
    }
    if (auth.refresh_variable == auth.token_variable) {
      return AuthProblem(kProblemAuthVariable, kFieldRefreshVariable, "auth-variable-same");
    }
  }
  return {};
}

bool WaitValid(std::int64_t interval_ms, std::int64_t limit_ms) {
  return interval_ms >= kMinIntervalMs && limit_ms >= interval_ms && limit_ms <= kMaxLimitMs;
}

Found CheckWait(const StepProblems& problems, std::int64_t interval_ms, std::int64_t limit_ms) {
  if (WaitValid(interval_ms, limit_ms)) return {};
  return problems.Make(kProblemUntil, "until",
                       {{"min", kMinIntervalMs}, {"max", kMaxLimitMs / 60'000}});
}

Found CheckConditions(const StepProblems& problems, const std::vector<uptime::Assertion>& list,
                      std::string_view code) {
  if (list.size() > kMaxConditions) {
    return problems.Make(code, "too-many-conditions", {{"max", kMaxConditions}});
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto valid = uptime::Validate(list[i]);
    if (!valid) {
      return problems.Make(code, "expect", {{"error", valid.error().Message()}},
                           static_cast<int>(i));
    }
  }
  return {};
}

bool ValueFits(const BodyOverride& row) {
  if (row.type == kTypeString || row.type == kTypeNull) return true;
  if (row.type == kTypeJSON) return IsBodyTemplate(row.value);
  if (row.type == kTypeNumber) return IsPlaceholder(row.value) || IsNumberLiteral(row.value);
  if (row.type == kTypeBoolean) {
    std::string_view v = row.value;
    return IsPlaceholder(v) || v == "true" || v == "false";
  }
  return false;
}

std::string_view TypeProblem(std::string_view type) {
  if (type == kTypeJSON) return "override-json";
  if (type == kTypeNumber) return "override-number";
  if (type == kTypeBoolean) return "override-boolean";
  return "override-type";
}

bool KnownOp(std::string_view op) { return op == kOpSet || op == kOpRemove; }

Found CheckParams(const StepProblems& problems, const std::vector<ParamOverride>& rows,
                  std::string_view part, std::string_view empty_name) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = static_cast<int>(i);
    if (rows[i].name.empty()) return problems.Make(kProblemOverride, empty_name, {}, -1, part, row);
    if (!KnownOp(rows[i].op)) {
      return problems.Make(kProblemOverride, "override-op", {}, -1, part, row);
    }
  }
  return {};
}

Found CheckOverride(const StepProblems& problems, const Override& o) {
  if (Count(o) > kMaxOverrideRows) {
    return problems.Make(kProblemOverride, "override-too-many", {{"max", kMaxOverrideRows}});
  }
  if (auto found = CheckParams(problems, o.query, kPartQuery, "override-query-name"); !found) {
    return found;
  }
  if (auto found = CheckParams(problems, o.headers, kPartHeaders, "override-header-name"); !found) {
    return found;
  }
  for (std::size_t i = 0; i < o.body.size(); ++i) {
    const BodyOverride& row = o.body[i];
    auto make = [&](std::string_view name, Args args = {}) {
      return problems.Make(kProblemOverride, name, std::move(args), -1, kPartBody,
                           static_cast<int>(i));
    };
    if (row.path.empty()) return make("override-path-empty");
    auto path = fieldpath::Parse(row.path);
    if (!path || path->empty()) return make("override-path", {{"path", row.path}});
    if (fieldpath::CrossesEmbedded(*path)) return make("override-embedded");
    if (!KnownOp(row.op)) return make("override-op");
    if (row.op == kOpRemove) continue;
    if (!ValueFits(row)) return make(TypeProblem(row.type), {{"path", row.path}});
  }
  return {};
}

Found CheckStep(const Step& step, int position) {
  StepProblems problems(position);
  if (step.request.empty()) return problems.Make(kProblemStepRequest, "step-request");
  if (step.pause_ms < 0 || step.pause_ms > kMaxPauseMs) {
    return problems.Make(kProblemPause, "pause", {{"max", kMaxPauseMs / 60'000}});
  }
  if (step.until && step.repeat) return problems.Make(kProblemUntil, "until-and-repeat");
  if (step.until) {
    if (auto found = CheckWait(problems, step.until->interval_ms, step.until->limit_ms); !found) {
      return found;
    }
  }
  if (step.repeat) {
    if (auto found = CheckWait(problems, step.repeat->interval_ms, step.repeat->limit_ms); !found) {
      return found;
    }
    if (step.repeat->while_conditions.empty()) {
      return problems.Make(kProblemRepeat, "repeat-empty");
    }
    if (auto found = CheckConditions(problems, step.repeat->while_conditions, kProblemRepeat);
        !found) {
      return found;
    }
  }
  if (auto found = CheckConditions(problems, step.expect, kProblemExpect); !found) return found;
  if (step.override) return CheckOverride(problems, *step.override);
  return {};
}

}  // namespace

Found Validate(const Chain& chain) {
  if (chain.name.empty()) return ChainProblem(kProblemNameEmpty, "name-empty");
  if (base::utf8::Count(chain.name) > kMaxNameLength) {
    return ChainProblem(kProblemNameTooLong, "name-long", {{"max", kMaxNameLength}});
  }
  if (chain.steps.size() > kMaxSteps) {
    return ChainProblem(kProblemTooManySteps, "too-many-steps", {{"max", kMaxSteps}});
  }
  if (chain.auth) {
    if (auto found = CheckAuth(*chain.auth); !found) return found;
  }
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < chain.steps.size(); ++i) {
    const Step& step = chain.steps[i];
    int position = static_cast<int>(i);
    if (step.id.empty() || !seen.insert(step.id).second) {
      return StepProblems(position).Make(kProblemStepID, "step-id");
    }
    if (auto found = CheckStep(step, position); !found) return found;
  }
  return {};
}

Found ValidateForRun(const Chain& chain, const RequestLookup& lookup) {
  if (auto found = Validate(chain); !found) return found;
  if (chain.steps.empty()) return ChainProblem(kProblemNoSteps, "no-steps");
  if (chain.auth) {
    if (!lookup(chain.auth->sign_in)) {
      return AuthProblem(kProblemRequestMissing, kFieldSignIn, "auth-request-missing");
    }
    if (!chain.auth->refresh.empty() && !lookup(chain.auth->refresh)) {
      return AuthProblem(kProblemRequestMissing, kFieldRefresh, "auth-request-missing");
    }
  }
  for (std::size_t i = 0; i < chain.steps.size(); ++i) {
    const Step& step = chain.steps[i];
    StepProblems problems(static_cast<int>(i));
    auto request = lookup(step.request);
    if (!request) return problems.Make(kProblemRequestMissing, "request-missing");
    if (step.override && !step.override->body.empty() && !BodyEditable(*request)) {
      return problems.Make(kProblemOverride, "override-body", {}, -1, kPartBody, -1);
    }
  }
  return {};
}

}  // namespace dravo::chain
