#pragma once

// The WebSocket relay (internal): which requests are upgrades, and the frame-by-frame copy of one
// direction of a stream that counts and records its messages.

#include <cstdint>
#include <memory>
#include <string>

#include "domain/traffic/exchange.h"
#include "proxy/message_recorder.h"
#include "proxy/net.h"

namespace dravo::proxy {

struct IncomingRequest;

bool IsWebSocketUpgrade(const IncomingRequest& request);

// What one direction relayed.
struct StreamCounter {
  std::int64_t messages = 0;  // data messages
  std::int64_t bytes = 0;     // every byte, frame headers included
};

// The data message being assembled in one direction.
struct MessageAssembly {
  traffic::MessageDirection direction;
  std::shared_ptr<MessageRecorder> recorder;  // none: messages are not recorded
  bool active = false;
  traffic::MessageKind kind;
  std::string body;
  std::int64_t size = 0;
  bool truncated = false;
};

inline constexpr std::size_t kKeptMessageBytes = 16384;

// Copies one direction from `source` (bytes in `buffer` first) to `destination`; parses frames
// when `capture`. True when it ended after relaying a close frame.
Task<bool> RelayFrames(AnyStream& destination, AnyStream& source, beast::flat_buffer& buffer,
                       StreamCounter& counter, bool capture, MessageAssembly& assembly);

}  // namespace dravo::proxy
