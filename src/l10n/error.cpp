#include "l10n/error.h"

#include <cerrno>
#include <cstring>

#include "base/context.h"
#include "l10n/lang.h"

namespace dravo::l10n {

struct Error::Node {
  enum class Kind { kLocalized, kSentinel, kPlain, kAnnotated, kJoined, kDetail };
  Kind kind = Kind::kPlain;
  std::string key;
  Args args;
  std::string text;  // rendered at creation (localised), or the plain text / name / detail
  std::optional<Error> cause;
  std::vector<Error> joined;
  int errnum = 0;
  std::shared_ptr<const void> detail;
  const std::type_info* detail_type = nullptr;
  std::function<std::string()> render;
};

namespace {
const Args kNoArgs;
const std::string kNoKey;
}  // namespace

Error Error::New(std::string key, Args args) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kLocalized;
  n->text = T(key, args);
  n->key = std::move(key);
  n->args = std::move(args);
  return Error(std::move(n));
}

Error Error::Wrap(Error cause, std::string key, Args args) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kLocalized;
  n->text = T(key, args);
  n->key = std::move(key);
  n->args = std::move(args);
  n->cause = std::move(cause);
  return Error(std::move(n));
}

Error Error::Sentinel(std::string key, Args args) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kSentinel;
  n->key = std::move(key);
  n->args = std::move(args);
  return Error(std::move(n));
}

Error ContextError(const base::Context& ctx) {
  return ContextEndError(ctx.Cancelled(),
                         ctx.Cancelled() ? "context canceled" : "context deadline exceeded");
}

Error ContextEndError(bool canceled, std::string text) {
  return Error::WithDetail<ContextEnd>(
      ContextEnd{canceled}, [text = std::move(text)](const ContextEnd&) { return text; });
}

bool IsCanceled(const Error& e) {
  const ContextEnd* end = e.Find<ContextEnd>();
  return end != nullptr && end->canceled;
}

Error Error::Plain(std::string text) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  return Error(std::move(n));
}

Error Error::Os(std::string_view op, std::string_view path, int errnum) {
  auto n = std::make_shared<Node>();
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  n->text = std::string(op);
  if (!path.empty()) {
    n->text += ' ';
    n->text += path;
  }
  n->text += ": " + reason;
  n->errnum = errnum;
  return Error(std::move(n));
}

Error Error::Named(std::string name, Error cause) {
  auto n = std::make_shared<Node>();
  n->text = std::move(name);
  n->cause = std::move(cause);
  return Error(std::move(n));
}

Error Error::Annotated(Error cause, std::string detail) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kAnnotated;
  n->text = std::move(detail);
  n->cause = std::move(cause);
  return Error(std::move(n));
}

Error Error::Join(std::vector<Error> errors) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kJoined;
  n->joined = std::move(errors);
  return Error(std::move(n));
}

Error Error::MakeDetail(std::shared_ptr<const void> detail, const std::type_info& type,
                        std::function<std::string()> render, const Error* cause) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::kDetail;
  n->detail = std::move(detail);
  n->detail_type = &type;
  n->render = std::move(render);
  if (cause) n->cause = *cause;
  return Error(std::move(n));
}

std::string Error::Text() const {
  switch (node_->kind) {
    case Node::Kind::kSentinel:
      return T(node_->key, node_->args);
    case Node::Kind::kDetail:
      return node_->render();
    case Node::Kind::kJoined:
    case Node::Kind::kAnnotated:
      return Message();
    default:
      return node_->text;
  }
}

std::string Error::Message() const {
  switch (node_->kind) {
    case Node::Kind::kSentinel:
      return T(node_->key, node_->args);
    case Node::Kind::kDetail:
      return node_->render();
    case Node::Kind::kAnnotated:
      return node_->cause->Message() + ": " + node_->text;
    case Node::Kind::kJoined: {
      std::string out;
      for (std::size_t i = 0; i < node_->joined.size(); ++i) {
        if (i) out += '\n';
        out += node_->joined[i].Message();
      }
      return out;
    }
    default:
      if (node_->cause) return node_->text + ": " + node_->cause->Message();
      return node_->text;
  }
}

const std::string& Error::Key() const {
  return node_->kind == Node::Kind::kLocalized || node_->kind == Node::Kind::kSentinel ? node_->key
                                                                                       : kNoKey;
}

const Args& Error::GetArgs() const { return node_->args; }

const Error* Error::Cause() const { return node_->cause ? &*node_->cause : nullptr; }

bool Error::IsSentinel() const { return node_->kind == Node::Kind::kSentinel; }

bool Error::Is(const Error& target) const {
  if (node_ == target.node_) return true;
  if (node_->cause && node_->cause->Is(target)) return true;
  for (const auto& e : node_->joined) {
    if (e.Is(target)) return true;
  }
  return false;
}

int Error::Errno() const {
  if (node_->errnum) return node_->errnum;
  if (node_->cause) {
    if (int e = node_->cause->Errno()) return e;
  }
  for (const auto& e : node_->joined) {
    if (int n = e.Errno()) return n;
  }
  return 0;
}

const void* Error::FindDetail(const std::type_info& type) const {
  if (node_->detail_type && *node_->detail_type == type) return node_->detail.get();
  if (node_->cause) {
    if (const void* d = node_->cause->FindDetail(type)) return d;
  }
  for (const auto& e : node_->joined) {
    if (const void* d = e.FindDetail(type)) return d;
  }
  return nullptr;
}

std::optional<Error> JoinAll(std::vector<Error> errors) {
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return errors.front();
  return Error::Join(std::move(errors));
}

bool IsNotExist(const Error& e) { return e.Errno() == ENOENT; }
bool IsExist(const Error& e) { return e.Errno() == EEXIST; }
bool IsPermission(const Error& e) {
  int n = e.Errno();
  return n == EACCES || n == EPERM;
}

}  // namespace dravo::l10n
