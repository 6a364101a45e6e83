#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "l10n/args.h"

namespace dravo::base {
class Context;
}  // namespace dravo::base

namespace dravo::l10n {

// An error value. Localised errors carry a catalogue key, named arguments and the text rendered
// when they were made; fixed values (Sentinel) render anew in the current language each time and
// are recognised by identity with Is, also through wrapping and joining. Copies share identity.
class Error {
 public:
  // A localised error, rendered now in the current language.
  static Error New(std::string key, Args args = {});
  // The same with a cause: its text is the message, ": " and the cause's text.
  static Error Wrap(Error cause, std::string key, Args args = {});
  // A fixed error value, declared once per package and compared by identity.
  static Error Sentinel(std::string key, Args args = {});
  // An error of outside origin (a library, the operating system) with its own text.
  static Error Plain(std::string text);
  // An operating-system failure: "op path: reason", keeping the code for IsNotExist and alike.
  static Error Os(std::string_view op, std::string_view path, int errnum);
  // "name: cause", the cause kept for Is (a refusal about one path).
  static Error Named(std::string name, Error cause);
  // "cause: detail", the cause kept for Is.
  static Error Annotated(Error cause, std::string detail);
  // Several failures of one operation, one per line; Is looks into each.
  static Error Join(std::vector<Error> errors);
  // An error whose text is rendered on each request, with a typed detail that Find recovers.
  template <class D>
  static Error WithDetail(D detail, std::function<std::string(const D&)> render,
                          const Error* cause = nullptr);

  // The full text.
  std::string Message() const;
  // The rendered text alone, without the cause.
  std::string Text() const;
  const std::string& Key() const;
  const Args& GetArgs() const;
  const Error* Cause() const;
  bool IsSentinel() const;
  // Whether `target` (a fixed value) is this error or anywhere in its chain.
  bool Is(const Error& target) const;
  // The operating-system error code found in the chain, or 0.
  int Errno() const;
  // The detail of the first error in the chain that carries one of type D.
  template <class D>
  const D* Find() const;

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  static Error MakeDetail(std::shared_ptr<const void> detail, const std::type_info& type,
                          std::function<std::string()> render, const Error* cause);
  const void* FindDetail(const std::type_info& type) const;

  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;

// Why a context ended, as the typed detail of its errors (Find<ContextEnd>()): cancelled, or
// its deadline passed.
struct ContextEnd {
  bool canceled = false;
};
// The error of a cancelled or expired context: "context canceled" or "context deadline exceeded".
Error ContextError(const base::Context& ctx);
// Work cut short by a context's end, with a text of its own ("dial tcp ...: operation was
// canceled"); it carries a ContextEnd.
Error ContextEndError(bool canceled, std::string text);
// Whether the error is, or wraps, the cancellation of a context.
bool IsCanceled(const Error& e);

// Merges the error lists of several steps; no errors gives none.
std::optional<Error> JoinAll(std::vector<Error> errors);

bool IsNotExist(const Error& e);
bool IsExist(const Error& e);
bool IsPermission(const Error& e);

template <class D>
Error Error::WithDetail(D detail, std::function<std::string(const D&)> render, const Error* cause) {
  auto held = std::make_shared<const D>(std::move(detail));
  return MakeDetail(
      held, typeid(D), [held, render = std::move(render)] { return render(*held); }, cause);
}

template <class D>
const D* Error::Find() const {
  return static_cast<const D*>(FindDetail(typeid(D)));
}

}  // namespace dravo::l10n
