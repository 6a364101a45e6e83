#include "app/breakpoints/session_breakpoints.h"

namespace dravo::app {

SessionBreakpoints::SessionBreakpoints(machine::Workspace local, logging::Logger logger)
    : local_(std::move(local)),
      logger_(std::move(logger)),
      published_(std::make_shared<const mocks::Breakpoints>()) {}

std::shared_ptr<const mocks::Breakpoints> SessionBreakpoints::Snapshot() const {
  std::lock_guard lock(published_mu_);
  return published_;
}

void SessionBreakpoints::Publish(mocks::Breakpoints list) {
  auto next = std::make_shared<const mocks::Breakpoints>(std::move(list));
  std::lock_guard lock(published_mu_);
  published_ = std::move(next);
}

void SessionBreakpoints::Load() {
  std::lock_guard edit(editing_);
  // A session without machine-local state (built for a test) has no file to read or write.
  if (!local_.Attached()) return;
  auto read = local_.Breakpoints();
  if (read.error) logger_.Warn("read breakpoints", {{"error", *read.error}});
  for (const auto& problem : read.problems) {
    logger_.Warn("breakpoints: " + problem.message, {{"path", problem.path}});
  }
  Publish(std::move(read.value));
}

proxy::Holds SessionBreakpoints::Stages(std::string_view method, std::string_view host,
                                        std::string_view path) {
  auto [request, response] = Snapshot()->Stages(method, host, path);
  return proxy::Holds{.request = request, .response = response};
}

mocks::Breakpoints SessionBreakpoints::Current() { return *Snapshot(); }

l10n::Result<mocks::Breakpoints> SessionBreakpoints::Update(const Change& change) {
  std::lock_guard edit(editing_);
  auto next = change(*Snapshot());
  if (!next) return next;
  // The file first: memory and file agree, and a failed write changes nothing.
  if (local_.Attached()) {
    if (auto saved = local_.SaveBreakpoints(*next); !saved) return std::unexpected(saved.error());
  }
  Publish(*next);
  return next;
}

}  // namespace dravo::app
