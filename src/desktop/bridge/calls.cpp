// The calls of the pages: messages read into calls and cancellations, handlers run on the worker
// pool, and the reply messages.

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
  return std::move(*text);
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
    if (auto text = build(true)) return std::move(*text);
  }
  return build(false).value_or(std::string());
}

std::string Bridge::Impl::FailureMessage(std::string_view id, const l10n::Error& error) const {
  std::optional<std::string> detail;
  if (options.marshal_error) detail = options.marshal_error(error);
  return ErrorMessage(id, error, kNoFlags, detail);
}

void Session::Handle(std::string_view text) {
  auto doc = json::Document::Parse(text);
  if (!doc) return;  // without an id there is no one to answer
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
  if (type->AsString() == "call") {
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

void Bridge::Impl::Run(std::weak_ptr<Session> session, std::string id, const Method* method,
                       std::string args, std::stop_source stop) {
  asio::post(pool, [this, session = std::move(session), id = std::move(id), method,
                    args = std::move(args), stop = std::move(stop)]() mutable {
    if (stop.stop_requested()) return;
    base::Context ctx(stop.get_token());
    l10n::Result<std::string> result;
    try {
      result = method->handler(ctx, args);
    } catch (const std::exception& e) {
      result = std::unexpected(l10n::Error::Plain(e.what()));
    } catch (...) {
      result = std::unexpected(l10n::Error::Plain("unknown failure"));
    }
    std::string message;
    if (result) {
      auto text = ResultMessage(id, *result);
      message = text ? std::move(*text)
                     : FailureMessage(id, l10n::Error::New("core.desktop.bridge.error.bad-result"));
    } else {
      message = FailureMessage(id, result.error());
    }
    asio::post(ioc, [session = std::move(session), id = std::move(id), stop = std::move(stop),
                     message = std::move(message)]() mutable {
      if (auto s = session.lock()) s->Finish(id, stop, std::move(message));
    });
  });
}

}  // namespace dravo::bridge
