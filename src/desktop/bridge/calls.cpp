// The calls of the pages: messages read into calls and cancellations, handlers run on the worker
// pool (long ones on threads of their own), and the reply messages.

#include "desktop/bridge/ascii_json.h"
#include "desktop/bridge/server.h"

namespace dravo::bridge {

std::optional<std::string> ResultMessage(std::string_view id, std::string_view result) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("result");
  w.Key("id");
  w.String(id);
  w.Key("result");
  if (result.empty()) {
    w.Null();
  } else {
    w.Raw(result);
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  if (!text) return std::nullopt;
  return AsciiJson(std::move(*text));
}

std::string ErrorMessage(std::string_view id, const l10n::Error& error, unsigned flags,
                         const std::optional<std::string>& detail) {
  auto build = [&](bool with_detail) {
    json::Writer w;
    w.BeginObject();
    w.Key("type");
    w.String("error");
    w.Key("id");
    w.String(id);
    w.Key("error");
    w.BeginObject();
    w.Key("message");
    w.String(error.Message());
    if (with_detail) {
      w.Key("detail");
      w.Raw(*detail);
    }
    if (flags & kCanceled) {
      w.Key("canceled");
      w.Bool(true);
    }
    if (flags & kUnknownMethod) {
      w.Key("unknownMethod");
      w.Bool(true);
    }
    w.EndObject();
    w.EndObject();
    return std::move(w).Finish();
  };
  // A detail that is not JSON is left out rather than losing the whole reply.
  if (detail) {
    if (auto text = build(true)) return AsciiJson(std::move(*text));
  }
  return AsciiJson(build(false).value_or(std::string()));
}

namespace {

bool Hex4(std::string_view text, std::size_t at, unsigned& unit) {
  if (at + 4 > text.size()) return false;
  unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    unit = unit * 16 + digit;
  }
  return true;
}

// The JSON text with every escape of half a UTF-16 pair that stands alone written as
// U+FFFD, so that a message holding one can still be read far enough to be answered; none when
// the text has no such escape.
std::optional<std::string> WithoutLoneSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !Hex4(text, i + 2, unit)) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    unsigned low = 0;
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    if (high && text.substr(i + 6, 2) == "\\u" && Hex4(text, i + 8, low) && low >= 0xDC00 &&
        low < 0xE000) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (high || (unit >= 0xDC00 && unit < 0xE000)) {
      out += "\\ufffd";
      changed = true;
      i += 6;
    } else {
      out.append(text.substr(i, 6));
      i += 6;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

std::string Bridge::Impl::FailureMessage(std::string_view id, const l10n::Error& error) const {
  std::optional<std::string> detail;
  if (options.marshal_error) detail = options.marshal_error(error);
  return ErrorMessage(id, error, kNoFlags, detail);
}

void Session::Handle(std::string_view text) {
  auto doc = json::Document::Parse(text);
  bool malformed = false;
  if (!doc) {
    // Half a UTF-16 pair holds no text: such a call is read for its id and refused.
    auto readable = WithoutLoneSurrogates(text);
    if (!readable) return;  // without an id there is no one to answer
    doc = json::Document::Parse(*readable);
    if (!doc) return;
    malformed = true;
  }
  json::Node root = doc->Root();
  if (root.kind() != json::Node::Kind::kObject) return;
  auto type = root.Find("type");
  auto id = root.Find("id");
  if (!type || type->kind() != json::Node::Kind::kString || !id ||
      id->kind() != json::Node::Kind::kString) {
    return;
  }
  std::string call_id(id->AsString());
  if (call_id.empty() || call_id.size() > kMaxCallId) return;
  if (type->AsString() == "call" && malformed) {
    Send(ErrorMessage(call_id, l10n::Error::New("core.desktop.bridge.error.bad-call"), kNoFlags,
                      std::nullopt));
  } else if (type->AsString() == "call") {
    Call(std::move(call_id), root);
  } else if (type->AsString() == "cancel") {
    Cancel(call_id);
  }
}

void Session::Call(std::string id, const json::Node& root) {
  std::optional<std::uint32_t> method_id;
  if (auto m = root.Find("method")) {
    if (m->kind() == json::Node::Kind::kInt && m->AsInt() >= 0 && m->AsInt() <= 0xffffffffll) {
      method_id = static_cast<std::uint32_t>(m->AsInt());
    } else if (m->kind() == json::Node::Kind::kUint && m->AsUint() <= 0xffffffffull) {
      method_id = static_cast<std::uint32_t>(m->AsUint());
    }
  }
  auto args = root.Find("args");
  bool args_ok = !args || args->IsNull() || args->kind() == json::Node::Kind::kArray;
  if (!method_id || !args_ok || pending_.contains(id)) {
    Send(ErrorMessage(id, l10n::Error::New("core.desktop.bridge.error.bad-call"), kNoFlags,
                      std::nullopt));
    return;
  }
  const Method* method = bridge_.binding.Find(*method_id);
  if (!method) {
    Send(ErrorMessage(id,
                      l10n::Error::New("core.desktop.bridge.error.unknown-method",
                                       {{"id", std::to_string(*method_id)}}),
                      kUnknownMethod, std::nullopt));
    return;
  }
  std::string arguments =
      args && args->kind() == json::Node::Kind::kArray ? args->Serialize() : "[]";
  std::stop_source stop;
  pending_.emplace(id, stop);
  bridge_.Run(weak_from_this(), std::move(id), method, std::move(arguments), std::move(stop));
}

void Session::Cancel(const std::string& id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // finished already, or never started
  it->second.request_stop();
  pending_.erase(it);
  Send(ErrorMessage(id, l10n::Error::New("core.desktop.bridge.error.call-canceled"), kCanceled,
                    std::nullopt));
}

namespace {

// Counts a handler from its dispatch until its work is gone, run or dropped unrun.
class Counted {
 public:
  explicit Counted(Bridge::Impl& bridge) : bridge_(bridge) {
    std::lock_guard lock(bridge_.calls_mu);
    ++bridge_.calls;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    std::lock_guard lock(bridge_.calls_mu);
    if (--bridge_.calls == 0) bridge_.calls_idle.notify_all();
  }

 private:
  Bridge::Impl& bridge_;
};

}  // namespace

void Bridge::Impl::Run(std::weak_ptr<Session> session, std::string id, const Method* method,
                       std::string args, std::stop_source stop) {
  auto call = [this, session = std::move(session), id = std::move(id), method,
               args = std::move(args), stop = std::move(stop),
               counted = std::make_shared<Counted>(*this)]() mutable {
    Execute(std::move(session), std::move(id), method, args, std::move(stop));
    counted.reset();
  };
  if (method->long_running) {
    StartLong(std::move(call));
  } else {
    asio::post(pool.executor(), std::move(call));
  }
}

void Bridge::Impl::Execute(std::weak_ptr<Session> session, std::string id, const Method* method,
                           std::string_view args, std::stop_source stop) {
  if (stop.stop_requested()) return;
  base::Context ctx(stop.get_token());
  l10n::Result<std::string> result;
  try {
    result = method->handler(ctx, args);
  } catch (...) {
    // A library's own text (a length or allocation error and the like) means nothing to the
    // user; the guard around the handler has logged it.
    result = std::unexpected(l10n::Error::New("core.desktop.bridge.error.call-failed"));
  }
  std::string message;
  if (result) {
    auto text = ResultMessage(id, *result);
    message = text ? std::move(*text)
                   : FailureMessage(id, l10n::Error::New("core.desktop.bridge.error.bad-result"));
  } else {
    message = FailureMessage(id, result.error());
  }
  if (options.before_reply) options.before_reply();
  asio::post(ioc, [session = std::move(session), id = std::move(id), stop = std::move(stop),
                   message = std::move(message)]() mutable {
    if (auto s = session.lock()) s->Finish(id, stop, std::move(message));
  });
}

void Bridge::Impl::StartLong(std::function<void()> call) {
  std::list<std::jthread> finished;
  {
    std::lock_guard lock(long_mu);
    finished.splice(finished.end(), long_done);
    auto slot = long_calls.emplace(long_calls.end());
    // The thread files itself among the finished under the lock, so only after `slot` is set.
    *slot = std::jthread([this, slot, call = std::move(call)] {
      call();
      std::lock_guard done(long_mu);
      long_done.splice(long_done.end(), long_calls, slot);
      long_idle.notify_all();
    });
  }
  // `finished` joins threads that have only their return left, outside the lock.
}

void Bridge::Impl::WaitLong() {
  std::list<std::jthread> finished;
  {
    std::unique_lock lock(long_mu);
    long_idle.wait(lock, [this] { return long_calls.empty(); });
    finished.splice(finished.end(), long_done);
  }
}

}  // namespace dravo::bridge
