#include "platform/logging/spawn.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace dravo::logging {
namespace {

std::mutex escape_mu;
std::optional<Logger> escape_logger;

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

void SetEscapeLogger(Logger logger) {
  std::lock_guard lock(escape_mu);
  escape_logger = std::move(logger);
}

void ReportEscaped(std::exception_ptr error, std::source_location where) {
  Logger logger;
  {
    std::lock_guard lock(escape_mu);
    if (!escape_logger) escape_logger = Logger::New({}, kInfo, true).value_or(Logger());
    logger = *escape_logger;
  }
  logger.Error("detached coroutine ended with an exception",
               {{"error", Describe(std::move(error))},
                {"started", std::string(where.file_name()) + ":" + std::to_string(where.line())}},
               where);
#ifndef NDEBUG
  std::abort();
#endif
}

}  // namespace dravo::logging
