#include "httpserver/event_loops.h"

namespace dravo::httpserver {

EventLoops::EventLoops(int count) {
  for (int i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<Loop>(1));
    work_.push_back(asio::make_work_guard(*loops_.back()));
  }
}

EventLoops::~EventLoops() {
  Stop();
  Shutdown();
  Clear();
}

std::vector<asio::any_io_executor> EventLoops::Executors() const {
  std::vector<asio::any_io_executor> out;
  out.reserve(loops_.size());
  for (const auto& loop : loops_) out.push_back(loop->get_executor());
  return out;
}

void EventLoops::Run() {
  for (auto& loop : loops_) threads_.emplace_back([loop = loop.get()] { loop->run(); });
}

void EventLoops::Stop() {
  work_.clear();
  for (auto& loop : loops_) loop->stop();
  threads_.clear();
}

void EventLoops::Shutdown() {
  for (auto& loop : loops_) loop->shutdown();
}

void EventLoops::Clear() { loops_.clear(); }

}  // namespace dravo::httpserver
