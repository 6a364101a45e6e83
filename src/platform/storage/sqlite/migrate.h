#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "l10n/error.h"

namespace dravo::sqlite {

// One schema step: the number and name from its file name ("0007_exchange_stream.sql" gives 7
// and "exchange_stream") and the whole script.
struct Migration {
  std::int64_t version = 0;
  std::string name;
  std::string script;
};

struct MigrationName {
  std::int64_t version = 0;
  std::string name;
};

// The number before the first "_" and the rest without ".sql"; the number may carry leading
// zeros or a sign.
l10n::Result<MigrationName> ParseMigrationName(std::string_view file_name);

// The steps among `files` that lie directly in the folder "migrations" and end in ".sql",
// ascending by number. Bad names and numbers used twice fail the whole load.
l10n::Result<std::vector<Migration>> LoadMigrations(std::span<const base::EmbeddedFile> files);

// The migration files compiled into the program.
std::span<const base::EmbeddedFile> CompiledMigrations();

}  // namespace dravo::sqlite
