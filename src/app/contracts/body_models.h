#pragma once

// Body models: one JSON body (a recorded request or response, a mock's body file, or typed text)
// as the rows of its shape, checked against the contract of the endpoint it belongs to when one
// can be chosen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/contracts/body_shape.h"
#include "base/context.h"
#include "domain/contract/contract.h"
#include "domain/contract/model.h"
#include "domain/contract/outline.h"
#include "domain/contract/repository.h"
#include "domain/mocks/rule.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/capture/reader.h"

namespace dravo::app {

// "empty" or "invalid".
using BodyProblemCode = std::string;
inline constexpr std::string_view kBodyEmpty = "empty";
inline constexpr std::string_view kBodyInvalid = "invalid";

struct BodyProblem {
  BodyProblemCode code;
  // The syntax error's place for "invalid"; zero otherwise.
  contract::Position at;
};

struct BodyModel {
  // Empty when there is a problem.
  contract::Shape shape;
  std::vector<contract::ModelField> fields;
  std::optional<BodyProblem> problem;
  std::optional<contract::Contract> contract;
  // Deviations from a formed contract.
  std::vector<contract::Drift> drifts;
};

// What is known of a body's endpoint; any part may be empty or 0. The path may be a mock path
// pattern.
struct ModelRef {
  std::string host;
  std::string method;
  std::string path;
  int status = 0;
};

// Bodies are read this far: one byte past the shape reader's limit, so a longer one reads as cut.
inline constexpr std::size_t kBodyModelRead = contract::kReadLimit + 1;
// A mock body file is sniffed from this many bytes before it is read on.
inline constexpr std::size_t kBodySniff = 512;

// Never fails: a blank body has the problem "empty", one that does not parse "invalid".
BodyModel ModelOfBody(std::string_view body);

// Each "*" segment as "{id}".
std::string ExactTemplate(std::string_view path_template);
// Lower case, without port, brackets and one trailing dot.
std::string BareHost(std::string_view host);
// A wanted host without port matches any port; with one it must match exactly (ignoring case).
bool SameHost(std::string_view key_host, std::string_view wanted);
// The contract key that fits the reference, preferring an exact template; none when nothing
// fits or the fitting keys name different endpoints.
std::optional<contract::Key> PickContract(const std::vector<contract::KeySeen>& keys,
                                          const ModelRef& ref);
// Whether a body of that content type and first bytes is modelled as JSON.
bool JsonBody(std::string_view content_type, std::string_view head);

struct BodyModelDeps {
  // Null without a contract store: models are not checked.
  contract::Repository* contracts = nullptr;
  traffic::Repository* exchanges = nullptr;
  BodyOpener open;
};

class BodyModels {
 public:
  explicit BodyModels(BodyModelDeps deps) : deps_(std::move(deps)) {}

  // The model against the contract that the reference picks; unchanged without one.
  l10n::Result<BodyModel> Check(const base::Context& ctx, BodyModel model,
                                const ModelRef& ref) const;
  // None for a blank body, or one that was cut and does not parse.
  l10n::Result<std::optional<BodyModel>> OfStream(const base::Context& ctx, capture::Reader& body,
                                                  bool truncated, const ModelRef& ref) const;
  // The same over bytes already read.
  l10n::Result<std::optional<BodyModel>> OfBytes(const base::Context& ctx, std::string_view bytes,
                                                 bool truncated, const ModelRef& ref) const;
  // The body file of a mock rule or a mock server endpoint, checked against the contract its
  // match picks; none without a body file, for a missing or empty one, or one that is not JSON.
  l10n::Result<std::optional<BodyModel>> OfRule(const base::Context& ctx,
                                                const mocks::Rule& rule) const;
  // The "request" or "response" body of a recorded exchange; none when it is empty or not JSON.
  // Only a response is checked against a contract.
  l10n::Result<std::optional<BodyModel>> OfExchange(const base::Context& ctx,
                                                    const std::string& exchange,
                                                    std::string_view side) const;

 private:
  l10n::Result<std::optional<contract::Key>> KeyFor(const base::Context& ctx,
                                                    const ModelRef& ref) const;

  BodyModelDeps deps_;
};

}  // namespace dravo::app
