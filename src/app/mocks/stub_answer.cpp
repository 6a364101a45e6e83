#include "app/mocks/stub_answer.h"

#include <string>
#include <utility>

namespace dravo::app {

void AnswerStub(const StubResolver& resolve, const proxy::StubRequest& request,
                proxy::StubAnswer answer) {
  if (!request.body) return answer(resolve(request));
  bool wants_body = false;
  proxy::StubRequest bodiless = request;
  bodiless.body = [&wants_body](const std::function<void(std::optional<std::string>)>& done) {
    wants_body = true;
    done(std::nullopt);
  };
  auto stub = resolve(bodiless);
  if (!wants_body) return answer(std::move(stub));
  request.body([resolve, request, answer](std::optional<std::string> bytes) {
    proxy::StubRequest given = request;
    given.body = [bytes = std::move(bytes)](
                     const std::function<void(std::optional<std::string>)>& done) { done(bytes); };
    answer(resolve(given));
  });
}

}  // namespace dravo::app
