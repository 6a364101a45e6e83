#pragma once

// The one way to start a coroutine that nobody waits for. An exception that escapes it is
// logged with the place it was started from, and a debug build stops there, so that no failure
// of a detached coroutine vanishes without a word.

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <source_location>
#include <utility>

#include "platform/logging/logging.h"

namespace dravo::logging {

// Where escaped exceptions are logged from now on; until set, the standard error stream.
void SetEscapeLogger(Logger logger);
// Logs an exception that escaped a coroutine started at `where`; aborts in debug builds.
void ReportEscaped(std::exception_ptr error, std::source_location where);

// Starts `task` (an awaitable of nothing, or a function giving one) on `executor`, an executor
// or an execution context.
template <class Executor, class Task>
void Spawn(Executor&& executor, Task&& task,
           std::source_location where = std::source_location::current()) {
  boost::asio::co_spawn(std::forward<Executor>(executor), std::forward<Task>(task),
                        [where](std::exception_ptr error) {
                          if (error) ReportEscaped(error, where);
                        });
}

// As Spawn; `then` runs once the coroutine ended, however it ended.
template <class Executor, class Task, class Then>
void SpawnThen(Executor&& executor, Task&& task, Then then,
               std::source_location where = std::source_location::current()) {
  boost::asio::co_spawn(std::forward<Executor>(executor), std::forward<Task>(task),
                        [where, then = std::move(then)](std::exception_ptr error) mutable {
                          if (error) ReportEscaped(error, where);
                          then();
                        });
}

}  // namespace dravo::logging
