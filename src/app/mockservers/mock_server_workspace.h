#pragma once

// The parts of an open workspace that the mock servers work on: its mocks and recorded traffic,
// the chaos of its servers, its notes folder and whether the user trusts it. The session
// implements it; the mock servers keep it alive while a request is answered.

#include "app/mocks/mock_workspace.h"

namespace dravo::vault {
class Notes;
}  // namespace dravo::vault

namespace dravo::app {

class SessionChaos;

class MockServerWorkspace : public MockWorkspace {
 public:
  virtual SessionChaos& Chaos() const = 0;
  // The Markdown notes in the workspace's "notes" folder.
  virtual vault::Notes& Notes() const = 0;
  // Whether the user trusts the workspace, so that its servers may start on their own.
  virtual bool Trusted() const = 0;

 protected:
  ~MockServerWorkspace() = default;
};

}  // namespace dravo::app
