/*
 * Defines the plain structs that make up the JSON exchanged with the requests page, and declares
 * the functions that fill them from domain records. Each struct lists its JSON keys in a static
 * JsonFields(), a tuple that ties a key to a member pointer for base::json. Larger records nest
 * smaller ones: a request holds pairs, body, auth, settings and captures, and a branch plan holds
 * suggestions. Requests, environments and suggestions also have a From function for the way back.
 * client_import_dto.h builds on these structs and on the Member name brought in here.
 */
#pragma once

// The API client's records as the requests page receives them: every key always written, lists
// always arrays, absent problems null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/traffic_detail_dto.h"
#include "base/json.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/hints.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/run_variables.h"
#include "domain/apiclient/suggestions.h"
#include "domain/apiclient/tree.h"

namespace dravo::app {
// Declared only, as the functions below take them by reference. A file that reads their fields, as
// client_dto.cpp does, must include the definitions.
struct BranchImport;
struct BranchPlan;
struct CaptureProblem;
}  // namespace dravo::app

namespace dravo::api {

using base::json::Member;

struct KeyValueDTO {
  std::string key, value;
  bool enabled = false;
  std::string description;
  // A member without an entry here still compiles but has no JSON key, so add both together. The
  // key strings are the contract with the page; renaming the C++ member does not change them.
  static constexpr auto JsonFields() {
    return std::tuple{Member("key", &KeyValueDTO::key), Member("value", &KeyValueDTO::value),
                      Member("enabled", &KeyValueDTO::enabled),
                      Member("description", &KeyValueDTO::description)};
  }
};

// Text and form sit side by side whatever the mode, so the converters copy both in each direction
// and clear neither themselves.
struct RequestBodyDTO {
  std::string mode, text;
  std::vector<KeyValueDTO> form;
  static constexpr auto JsonFields() {
    return std::tuple{Member("mode", &RequestBodyDTO::mode), Member("text", &RequestBodyDTO::text),
                      Member("form", &RequestBodyDTO::form)};
  }
};

// One flat record rather than a struct for each type: the seven strings are carried whatever type
// holds. ToRequestDTO and FromRequestDTO copy them as they are, token and password included.
struct AuthDTO {
  std::string type, token, username, password, key, value, in;
  static constexpr auto JsonFields() {
    return std::tuple{Member("type", &AuthDTO::type),
                      Member("token", &AuthDTO::token),
                      Member("username", &AuthDTO::username),
                      Member("password", &AuthDTO::password),
                      Member("key", &AuthDTO::key),
                      Member("value", &AuthDTO::value),
                      Member("in", &AuthDTO::in)};
  }
};

struct RequestSettingsDTO {
  // Milliseconds in 64 bits. The default 0 is only what an unfilled struct holds; ToRequestDTO
  // overwrites it with the request's own value.
  std::int64_t timeout_ms = 0;
  bool follow_redirects = false;
  bool insecure_tls = false;
  // Keys are camelCase while members are snake_case, and the mapping is written by hand:
  // timeout_ms goes out as timeoutMs.
  static constexpr auto JsonFields() {
    return std::tuple{Member("timeoutMs", &RequestSettingsDTO::timeout_ms),
                      Member("followRedirects", &RequestSettingsDTO::follow_redirects),
                      Member("insecureTls", &RequestSettingsDTO::insecure_tls)};
  }
};

// The rule itself, kept inside RequestDTO. What a capture produced travels separately as
// CaptureResultDTO, which has a value and a status in place of source and path.
struct CaptureDTO {
  bool enabled = false;
  std::string source, path, variable;
  bool secret = false;
  bool environment = false;
  static constexpr auto JsonFields() {
    return std::tuple{
        Member("enabled", &CaptureDTO::enabled), Member("source", &CaptureDTO::source),
        Member("path", &CaptureDTO::path),       Member("variable", &CaptureDTO::variable),
        Member("secret", &CaptureDTO::secret),   Member("environment", &CaptureDTO::environment)};
  }
};

struct RequestDTO {
  std::string id, name, method, url;
  std::vector<KeyValueDTO> query, headers;
  RequestBodyDTO body;
  AuthDTO auth;
  RequestSettingsDTO settings;
  std::string notes;
  std::vector<CaptureDTO> captures;
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &RequestDTO::id),
                      Member("name", &RequestDTO::name),
                      Member("method", &RequestDTO::method),
                      Member("url", &RequestDTO::url),
                      Member("query", &RequestDTO::query),
                      Member("headers", &RequestDTO::headers),
                      Member("body", &RequestDTO::body),
                      Member("auth", &RequestDTO::auth),
                      Member("settings", &RequestDTO::settings),
                      Member("notes", &RequestDTO::notes),
                      Member("captures", &RequestDTO::captures)};
  }
};

// Carries the value together with its secret flag. ToCaptureResultDTO copies both unchanged, so
// the flag is the reader's sign of how to treat the value.
struct CaptureResultDTO {
  int index = 0;
  std::string variable, value;
  bool secret = false;
  bool environment = false;
  std::string status;
  static constexpr auto JsonFields() {
    return std::tuple{Member("index", &CaptureResultDTO::index),
                      Member("variable", &CaptureResultDTO::variable),
                      Member("value", &CaptureResultDTO::value),
                      Member("secret", &CaptureResultDTO::secret),
                      Member("environment", &CaptureResultDTO::environment),
                      Member("status", &CaptureResultDTO::status)};
  }
};

struct CaptureProblemDTO {
  std::string code, message;
  static constexpr auto JsonFields() {
    return std::tuple{Member("code", &CaptureProblemDTO::code),
                      Member("message", &CaptureProblemDTO::message)};
  }
};

// A problem does not displace the rest of the answer: exchange, captures and problem are separate
// members, so all three can be filled at once.
struct SendResultDTO {
  ExchangeDetailDTO exchange;
  std::vector<std::string> missing;
  std::vector<CaptureResultDTO> captures;
  std::string environment;
  std::optional<CaptureProblemDTO> problem;
  static constexpr auto JsonFields() {
    return std::tuple{Member("exchange", &SendResultDTO::exchange),
                      Member("missing", &SendResultDTO::missing),
                      Member("captures", &SendResultDTO::captures),
                      Member("environment", &SendResultDTO::environment),
                      Member("problem", &SendResultDTO::problem)};
  }
};

// Like SendResultDTO but for a single capture: one result instead of a list, and no exchange.
struct CaptureNowResultDTO {
  CaptureResultDTO capture;
  std::string environment;
  std::optional<CaptureProblemDTO> problem;
  static constexpr auto JsonFields() {
    return std::tuple{Member("capture", &CaptureNowResultDTO::capture),
                      Member("environment", &CaptureNowResultDTO::environment),
                      Member("problem", &CaptureNowResultDTO::problem)};
  }
};

struct BodyHintDTO {
  std::string path, field, kind, example;
  static constexpr auto JsonFields() {
    return std::tuple{Member("path", &BodyHintDTO::path), Member("field", &BodyHintDTO::field),
                      Member("kind", &BodyHintDTO::kind), Member("example", &BodyHintDTO::example)};
  }
};

// Serves headers and cookies alike, as both carry only a name and an example.
struct HeaderHintDTO {
  std::string name, example;
  static constexpr auto JsonFields() {
    return std::tuple{Member("name", &HeaderHintDTO::name),
                      Member("example", &HeaderHintDTO::example)};
  }
};

struct CaptureHintsDTO {
  std::vector<BodyHintDTO> body;
  std::vector<HeaderHintDTO> headers, cookies;
  bool complete = false;
  static constexpr auto JsonFields() {
    return std::tuple{Member("body", &CaptureHintsDTO::body),
                      Member("headers", &CaptureHintsDTO::headers),
                      Member("cookies", &CaptureHintsDTO::cookies),
                      Member("complete", &CaptureHintsDTO::complete)};
  }
};

// Keeps the origin of a value flat beside it: request, source, path and time are plain strings
// next to key and value.
struct RunVariableDTO {
  std::string key, value;
  bool secret = false;
  std::string request_id, request, source, path, at;
  static constexpr auto JsonFields() {
    return std::tuple{Member("key", &RunVariableDTO::key),
                      Member("value", &RunVariableDTO::value),
                      Member("secret", &RunVariableDTO::secret),
                      Member("requestId", &RunVariableDTO::request_id),
                      Member("request", &RunVariableDTO::request),
                      Member("source", &RunVariableDTO::source),
                      Member("path", &RunVariableDTO::path),
                      Member("at", &RunVariableDTO::at)};
  }
};

struct RunVariablesEventDTO {
  std::string workspace_id;
  std::vector<RunVariableDTO> variables;
  static constexpr auto JsonFields() {
    return std::tuple{Member("workspaceId", &RunVariablesEventDTO::workspace_id),
                      Member("variables", &RunVariablesEventDTO::variables)};
  }
};

// Takes many exchange ids under one workspace, where HistoryStoredEventDTO takes exactly one. It
// holds plain strings, and no converter is declared for it here.
struct HistoryMaskedEventDTO {
  std::string workspace_id;
  std::vector<std::string> exchange_ids;
  static constexpr auto JsonFields() {
    return std::tuple{Member("workspaceId", &HistoryMaskedEventDTO::workspace_id),
                      Member("exchangeIds", &HistoryMaskedEventDTO::exchange_ids)};
  }
};

struct HistoryStoredEventDTO {
  std::string workspace_id;
  std::string exchange_id;
  static constexpr auto JsonFields() {
    return std::tuple{Member("workspaceId", &HistoryStoredEventDTO::workspace_id),
                      Member("exchangeId", &HistoryStoredEventDTO::exchange_id)};
  }
};

// Folders and requests share this one shape, told apart by kind. The import preview uses it too,
// with id and path left empty.
struct CollectionNodeDTO {
  std::string id, kind, name, path, method, url;
  // A vector of the struct itself, which C++17 allows while the type is still incomplete; a direct
  // member of the same type could not compile.
  std::vector<CollectionNodeDTO> children;
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &CollectionNodeDTO::id),
                      Member("kind", &CollectionNodeDTO::kind),
                      Member("name", &CollectionNodeDTO::name),
                      Member("path", &CollectionNodeDTO::path),
                      Member("method", &CollectionNodeDTO::method),
                      Member("url", &CollectionNodeDTO::url),
                      Member("children", &CollectionNodeDTO::children)};
  }
};

struct VariableDTO {
  std::string key, value;
  bool enabled = false;
  bool secret = false;
  static constexpr auto JsonFields() {
    return std::tuple{Member("key", &VariableDTO::key), Member("value", &VariableDTO::value),
                      Member("enabled", &VariableDTO::enabled),
                      Member("secret", &VariableDTO::secret)};
  }
};

// Goes both ways: ToEnvironmentDTO for sending it out, FromEnvironmentDTO for what the page sends
// in. The variables keep their order and duplicates until Normalize runs on the way in.
struct EnvironmentDTO {
  std::string id, name;
  std::vector<VariableDTO> variables;
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &EnvironmentDTO::id), Member("name", &EnvironmentDTO::name),
                      Member("variables", &EnvironmentDTO::variables)};
  }
};

// Travels out in BranchPlanDTO and in again in BranchOptionsDTO, hence the converters in both
// directions.
struct SuggestionDTO {
  std::string key, value, kind, source, prefix;
  int count = 0;
  bool secret = false;
  // The requests hold other values too: only those with `value` are rewritten.
  bool values_differ = false;
  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    // Source, prefix and valuesDiffer are marked kOmitEmpty, unlike the rest, so a reader must
    // take a missing key as an empty string or false.
    return std::tuple{Member("key", &SuggestionDTO::key),
                      Member("value", &SuggestionDTO::value),
                      Member("kind", &SuggestionDTO::kind),
                      Member("source", &SuggestionDTO::source, kOmitEmpty),
                      Member("prefix", &SuggestionDTO::prefix, kOmitEmpty),
                      Member("count", &SuggestionDTO::count),
                      Member("secret", &SuggestionDTO::secret),
                      Member("valuesDiffer", &SuggestionDTO::values_differ, kOmitEmpty)};
  }
};

struct BranchPlanDTO {
  int endpoints = 0;
  std::vector<SuggestionDTO> suggestions;
  static constexpr auto JsonFields() {
    return std::tuple{Member("endpoints", &BranchPlanDTO::endpoints),
                      Member("suggestions", &BranchPlanDTO::suggestions)};
  }
};

// Both environment strings may be empty as far as this type is concerned, and nothing here makes
// one exclude the other.
struct BranchOptionsDTO {
  std::string environment_id, environment_name;
  std::vector<SuggestionDTO> variables;
  static constexpr auto JsonFields() {
    return std::tuple{Member("environmentId", &BranchOptionsDTO::environment_id),
                      Member("environmentName", &BranchOptionsDTO::environment_name),
                      Member("variables", &BranchOptionsDTO::variables)};
  }
};

// An empty environment has its key left out of the JSON; folderPath and created carry no such
// mark, so created is written even at 0.
struct BranchImportDTO {
  std::string folder_path;
  int created = 0;
  std::string environment;
  static constexpr auto JsonFields() {
    return std::tuple{Member("folderPath", &BranchImportDTO::folder_path),
                      Member("created", &BranchImportDTO::created),
                      Member("environment", &BranchImportDTO::environment, base::json::kOmitEmpty)};
  }
};

// Warnings stand beside the command, so a command can be returned and still carry remarks; an
// empty list means there are none.
struct CurlDTO {
  std::string command;
  std::vector<std::string> warnings;
  static constexpr auto JsonFields() {
    return std::tuple{Member("command", &CurlDTO::command), Member("warnings", &CurlDTO::warnings)};
  }
};

// Also nested in ImportPlanDTO, where ToImportPlanDTO builds the request through ToRequestDTO.
struct CurlImportDTO {
  RequestDTO request;
  std::vector<std::string> warnings;
  static constexpr auto JsonFields() {
    return std::tuple{Member("request", &CurlImportDTO::request),
                      Member("warnings", &CurlImportDTO::warnings)};
  }
};

// The way back normalises, so sending a request out and taking it in again need not give an equal
// one.
RequestDTO ToRequestDTO(const apiclient::Request& request);
// Normalised.
apiclient::Request FromRequestDTO(const RequestDTO& dto);
CaptureResultDTO ToCaptureResultDTO(const apiclient::Captured& captured);
std::optional<CaptureProblemDTO> ToCaptureProblemDTO(const std::optional<app::CaptureProblem>& p);
CaptureHintsDTO ToCaptureHintsDTO(const apiclient::CaptureHints& hints);
std::vector<RunVariableDTO> ToRunVariableDTOs(const std::vector<apiclient::RunVariable>& items);
std::vector<CollectionNodeDTO> ToCollectionNodeDTOs(const std::vector<apiclient::Node>& nodes);
EnvironmentDTO ToEnvironmentDTO(const apiclient::Environment& environment);
// Normalised.
apiclient::Environment FromEnvironmentDTO(const EnvironmentDTO& dto);
SuggestionDTO ToSuggestionDTO(const apiclient::Suggestion& suggestion);
apiclient::Suggestion FromSuggestionDTO(const SuggestionDTO& dto);
BranchPlanDTO ToBranchPlanDTO(const app::BranchPlan& plan);
BranchImportDTO ToBranchImportDTO(const app::BranchImport& done);

}  // namespace dravo::api
