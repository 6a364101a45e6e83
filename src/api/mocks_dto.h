#pragma once

// The proxy mocks as the front end's mock editor sees them, and the results of making mocks from
// traffic. Every list crosses as an array, empty when there is nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "app/mocks/mock_scenarios.h"
#include "base/json.h"
#include "domain/mocks/problem.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::api {

class FileGrants;

// "api.mocks-dto.error.no-body-file": a file body with no file.
extern const l10n::Error kNoBodyFile;
// "api.mocks-dto.error.nothing-to-reveal": revealing the body file of a response that has none.
extern const l10n::Error kNothingToReveal;

inline constexpr std::string_view kBodyModeText = "text";
inline constexpr std::string_view kBodyModeFile = "file";

struct MockConditionDTO {
  std::string source;
  std::string name;
  std::string value;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("source", &MockConditionDTO::source),
                      Member("name", &MockConditionDTO::name),
                      Member("value", &MockConditionDTO::value)};
  }
};

struct MockHeaderDTO {
  std::string name;
  std::string value;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &MockHeaderDTO::name), Member("value", &MockHeaderDTO::value)};
  }
};

struct MockBodyDTO {
  std::string mode = std::string(kBodyModeText);
  std::string text;
  std::string file_name;
  std::int64_t size = 0;
  std::string content_type;
  bool missing = false;
  std::string source;  // on input only: a grant token of a chosen file

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("mode", &MockBodyDTO::mode),
                      Member("text", &MockBodyDTO::text),
                      Member("fileName", &MockBodyDTO::file_name),
                      Member("size", &MockBodyDTO::size),
                      Member("contentType", &MockBodyDTO::content_type),
                      Member("missing", &MockBodyDTO::missing),
                      Member("source", &MockBodyDTO::source)};
  }
};

struct MockDTO {
  std::string id;
  std::string name;
  std::string description;
  bool enabled = false;
  std::string method;
  std::string host;
  std::string path;
  std::vector<MockConditionDTO> conditions;
  std::string folder;  // always empty for proxy mocks; ignored on input
  int status = 200;
  std::vector<MockHeaderDTO> headers;
  MockBodyDTO body;
  int delay_ms = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &MockDTO::id),
                      Member("name", &MockDTO::name),
                      Member("description", &MockDTO::description),
                      Member("enabled", &MockDTO::enabled),
                      Member("method", &MockDTO::method),
                      Member("host", &MockDTO::host),
                      Member("path", &MockDTO::path),
                      Member("conditions", &MockDTO::conditions),
                      Member("folder", &MockDTO::folder),
                      Member("status", &MockDTO::status),
                      Member("headers", &MockDTO::headers),
                      Member("body", &MockDTO::body),
                      Member("delayMs", &MockDTO::delay_ms)};
  }
};

struct MockDraftDTO {
  MockDTO mock;
  std::vector<std::string> warnings;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("mock", &MockDraftDTO::mock),
                      Member("warnings", &MockDraftDTO::warnings)};
  }
};

struct EndpointRefDTO {
  std::string host;
  std::string method;
  std::string path;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("host", &EndpointRefDTO::host),
                      Member("method", &EndpointRefDTO::method),
                      Member("path", &EndpointRefDTO::path)};
  }
};

struct MockFieldDTO {
  std::string source;
  std::string name;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("source", &MockFieldDTO::source), Member("name", &MockFieldDTO::name)};
  }
};

struct EndpointVariantsDTO {
  std::string method;
  std::string host;
  std::string path;
  int count = 0;
  std::vector<MockFieldDTO> fields;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("method", &EndpointVariantsDTO::method), Member("host", &EndpointVariantsDTO::host),
        Member("path", &EndpointVariantsDTO::path), Member("count", &EndpointVariantsDTO::count),
        Member("fields", &EndpointVariantsDTO::fields)};
  }
};

struct MocksBatchDTO {
  std::vector<MockDTO> mocks;
  int skipped = 0;
  std::vector<EndpointVariantsDTO> variants;
  std::vector<std::string> warnings;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("mocks", &MocksBatchDTO::mocks), Member("skipped", &MocksBatchDTO::skipped),
        Member("variants", &MocksBatchDTO::variants), Member("warnings", &MocksBatchDTO::warnings)};
  }
};

MockDTO ToMockDTO(const mocks::Rule& rule);
// The body file described for the editor: text mode for no file or a text file, else file mode.
MockBodyDTO ToMockBodyDTO(const std::string& body_file);
// The rule without its body file: the store takes the body from the body change.
mocks::Rule FromMockDTO(const MockDTO& dto);
// The change that leaves a rule without a body file.
vault::BodyChange NoBodyChange();
// The body change the editor asks for; a chosen file only through its grant.
l10n::Result<vault::BodyChange> BodyChangeFrom(const MockBodyDTO& body, const FileGrants& grants);
std::vector<EndpointVariantsDTO> ToEndpointVariantsDTOs(
    const std::vector<app::EndpointVariants>& variants);
std::vector<app::EndpointRef> FromEndpointRefDTOs(const std::vector<EndpointRefDTO>& refs);
// The problems of mock, case or mock server files in the shape the file problem list takes.
std::vector<vault::Problem> ToVaultProblems(const std::vector<mocks::Problem>& problems);

}  // namespace dravo::api
