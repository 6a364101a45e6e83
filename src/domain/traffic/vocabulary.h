#pragma once

// The words the proxy, the stores, the use cases and the front end share for recorded traffic.

#include <string_view>

#include "domain/traffic/term.h"

namespace dravo::traffic {

// Identity of an exchange: a UUID in text form.
using ID = Term<struct IDTag>;

// Who made an exchange. An empty origin means every origin in filters and counts.
using Origin = Term<struct OriginTag>;
inline const Origin kOriginProxy{"proxy"};
inline const Origin kOriginClient{"client"};
inline const Origin kOriginUptime{"uptime"};

using Scheme = Term<struct SchemeTag>;
inline const Scheme kSchemeHTTP{"http"};
inline const Scheme kSchemeHTTPS{"https"};

using State = Term<struct StateTag>;
inline const State kStatePending{"pending"};
inline const State kStateCompleted{"completed"};
inline const State kStateFailed{"failed"};

using StatusClass = Term<struct StatusClassTag>;
inline const StatusClass kStatusFailed{"failed"};
inline const StatusClass kStatusPending{"pending"};
inline const StatusClass kStatusInformational{"informational"};
inline const StatusClass kStatusSuccess{"success"};
inline const StatusClass kStatusRedirect{"redirect"};
inline const StatusClass kStatusClientError{"client-error"};
inline const StatusClass kStatusServerError{"server-error"};

// What a breakpoint did; empty when none held the exchange.
using Intervention = Term<struct InterventionTag>;
inline const Intervention kInterventionNone{""};
inline const Intervention kInterventionPaused{"paused"};
inline const Intervention kInterventionAborted{"aborted"};

// Where an exchange failed (the `Stage` of its `Failure`).
inline constexpr std::string_view kStageUpstream = "upstream";
inline constexpr std::string_view kStageBody = "body";
inline constexpr std::string_view kStageTLS = "tls";
inline constexpr std::string_view kStageClient = "client";
inline constexpr std::string_view kStageBreakpoint = "breakpoint";
inline constexpr std::string_view kStageMock = "mock";
inline constexpr std::string_view kStageChaos = "chaos";
inline constexpr std::string_view kStageRequest = "request";

// Kind of a body.
using Kind = Term<struct KindTag>;
inline const Kind kKindEmpty{"empty"};
inline const Kind kKindImage{"image"};
inline const Kind kKindJSON{"json"};
inline const Kind kKindHTML{"html"};
inline const Kind kKindXML{"xml"};
inline const Kind kKindForm{"form"};
inline const Kind kKindText{"text"};
inline const Kind kKindBinary{"binary"};

// Where a body's bytes live.
using Storage = Term<struct StorageTag>;
inline const Storage kStorageEmpty{"empty"};
inline const Storage kStorageInline{"inline"};
inline const Storage kStorageFile{"file"};

// List marks.
using Mark = Term<struct MarkTag>;
inline const Mark kMarkMock{"mock"};
inline const Mark kMarkChaos{"chaos"};
inline const Mark kMarkDrift{"drift"};
inline const Mark kMarkEmbeddedJSON{"embedded-json"};

// The user's colour bookmark; empty when none.
using Bookmark = Term<struct BookmarkTag>;
inline const Bookmark kBookmarkNone{""};
inline const Bookmark kBookmarkRed{"red"};
inline const Bookmark kBookmarkOrange{"orange"};
inline const Bookmark kBookmarkAmber{"amber"};
inline const Bookmark kBookmarkGreen{"green"};
inline const Bookmark kBookmarkBlue{"blue"};
inline const Bookmark kBookmarkViolet{"violet"};

// Recorded WebSocket messages.
using MessageDirection = Term<struct MessageDirectionTag>;
inline const MessageDirection kDirectionOut{"out"};
inline const MessageDirection kDirectionIn{"in"};

using MessageKind = Term<struct MessageKindTag>;
inline const MessageKind kMessageText{"text"};
inline const MessageKind kMessageBinary{"binary"};
inline const MessageKind kMessageClose{"close"};
inline const MessageKind kMessagePing{"ping"};
inline const MessageKind kMessagePong{"pong"};

// Chaos effects stored in an exchange.
using ChaosEffectKind = Term<struct ChaosEffectKindTag>;
inline const ChaosEffectKind kEffectRequestDelay{"request-delay"};
inline const ChaosEffectKind kEffectResponseDelay{"response-delay"};
inline const ChaosEffectKind kEffectError{"error"};
inline const ChaosEffectKind kEffectNetwork{"network"};
inline const ChaosEffectKind kEffectSpeed{"speed"};

using ChaosMoment = Term<struct ChaosMomentTag>;
inline const ChaosMoment kMomentBefore{"before"};
inline const ChaosMoment kMomentAfter{"after"};

using ChaosNetworkKind = Term<struct ChaosNetworkKindTag>;
inline const ChaosNetworkKind kNetworkDrop{"drop"};
inline const ChaosNetworkKind kNetworkHang{"hang"};
inline const ChaosNetworkKind kNetworkCutBody{"cut-body"};

using ChaosHangReason = Term<struct ChaosHangReasonTag>;
inline const ChaosHangReason kHangLimit{"limit"};
inline const ChaosHangReason kHangStop{"stop"};
inline const ChaosHangReason kHangClient{"client"};

}  // namespace dravo::traffic
