#pragma once

// A problem that validation finds in a chain, placed at the field concerned.

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "l10n/phrase.h"

namespace dravo::chain {

using ProblemCode = std::string;
inline constexpr std::string_view kProblemNameEmpty = "nameEmpty";
inline constexpr std::string_view kProblemNameTooLong = "nameTooLong";
inline constexpr std::string_view kProblemTooManySteps = "tooManySteps";
inline constexpr std::string_view kProblemAuthRequest = "authRequest";
inline constexpr std::string_view kProblemAuthPath = "authPath";
inline constexpr std::string_view kProblemAuthVariable = "authVariable";
inline constexpr std::string_view kProblemStepID = "stepId";
inline constexpr std::string_view kProblemStepRequest = "stepRequest";
inline constexpr std::string_view kProblemPause = "pause";
inline constexpr std::string_view kProblemUntil = "until";
inline constexpr std::string_view kProblemRepeat = "repeat";
inline constexpr std::string_view kProblemExpect = "expect";
inline constexpr std::string_view kProblemOverride = "override";
inline constexpr std::string_view kProblemNoSteps = "noSteps";
inline constexpr std::string_view kProblemRequestMissing = "requestMissing";

// The field of the sign-in block a problem is about.
using AuthField = std::string;
inline constexpr std::string_view kFieldSignIn = "signIn";
inline constexpr std::string_view kFieldRefresh = "refresh";
inline constexpr std::string_view kFieldTokenPath = "tokenPath";
inline constexpr std::string_view kFieldTokenVariable = "tokenVariable";
inline constexpr std::string_view kFieldRefreshPath = "refreshPath";
inline constexpr std::string_view kFieldRefreshVariable = "refreshVariable";
inline constexpr std::string_view kFieldExpiresPath = "expiresPath";

// Steps are counted four ways; these are the only conversions.
//
// The step a problem concerns: its position from 0, or kChainProblem for the chain and its
// sign-in block.
inline constexpr int kChainProblem = -1;
// The `step` argument of messages: the position + 1.
inline constexpr int MessageStep(int position) { return position + 1; }
// The step of an exchange a chain run stored: the position + 1, 0 for a sign-in call.
inline constexpr int kSignInExchangeStep = 0;
inline constexpr int ExchangeStep(int position) { return position + 1; }
// Where a run broke: kNoBreak for a pass, kSignInBreak in the sign-in, else the position + 1.
inline constexpr int kNoBreak = 0;
inline constexpr int kSignInBreak = -1;
inline constexpr int BreakStep(int position) { return position + 1; }
// The position of the step a break names, or -1 for a pass or a break in the sign-in.
inline constexpr int BreakPosition(int break_step) { return break_step >= 1 ? break_step - 1 : -1; }

struct Problem {
  ProblemCode code;
  int step = kChainProblem;
  int condition = -1;  // of the expectation or repeat condition, from 0
  AuthField field;
  std::string part;  // "query", "headers" or "body" of the step's override
  int row = -1;      // of the override row, from 0
  l10n::Phrase message;
};

// The error that validation returns for a problem: its text is the message in the current
// language, and ProblemOf recovers the record.
l10n::Error ProblemError(Problem problem);
const Problem* ProblemOf(const l10n::Error& error);

}  // namespace dravo::chain
