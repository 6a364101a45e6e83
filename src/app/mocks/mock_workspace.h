#pragma once

// The parts of an open workspace that the mock use cases work on: its mocks and its recorded
// traffic. The session implements it, so a use case never reaches for the whole session.

namespace dravo::app {

class RecordedTraffic;
class SessionMocks;

class MockWorkspace {
 public:
  virtual SessionMocks& Mocks() const = 0;
  virtual const RecordedTraffic& Recorded() const = 0;

 protected:
  ~MockWorkspace() = default;
};

}  // namespace dravo::app
