#include "httpserver/event_loops.h"

namespace dravo::httpserver {

EventLoops::EventLoops(int count)
    : started_(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(count))) {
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
  {
    std::lock_guard lock(mu_);
    running_ = true;
  }
  Wake(0);
}

void EventLoops::Wake(std::size_t index) {
  if (index >= loops_.size() || started_[index].load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  if (!running_ || started_[index].load(std::memory_order_relaxed)) return;
  threads_.emplace_back([loop = loops_[index].get()] { loop->run(); });
  started_[index].store(true, std::memory_order_release);
}

std::size_t EventLoops::Started() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < loops_.size(); ++i) n += started_[i].load(std::memory_order_acquire);
  return n;
}

void EventLoops::Stop() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mu_);
    running_ = false;
    threads.swap(threads_);
  }
  work_.clear();
  for (auto& loop : loops_) loop->stop();
  threads.clear();
}

void EventLoops::Shutdown() {
  for (auto& loop : loops_) loop->shutdown();
}

void EventLoops::Clear() { loops_.clear(); }

}  // namespace dravo::httpserver
