#include "domain/recorded/compose.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/capture.h"
#include "domain/chain/auth.h"
#include "domain/recorded/naming.h"
#include "domain/recorded/slots.h"
#include "domain/recorded/url.h"
#include "domain/recorded/values.h"

namespace dravo::recorded {
namespace {

std::string Ref(std::string_view variable) { return "{{" + std::string(variable) + "}}"; }

std::string WithoutTrailingSlashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string Unescaped(const std::string& segment) {
  auto decoded = UnescapeSegment(segment);
  return decoded ? *decoded : segment;
}

std::optional<std::string> ReferenceIn(std::string_view value) {
  return Reference(base::TrimSpace(value));
}

std::string SlotID(const Slot& slot) { return slot.place + "|" + slot.key; }

struct ActiveUse {
  std::size_t link = 0;
  const Use* use = nullptr;
};

struct Edit {
  Slot slot;
  std::string reference;
};

class Composer {
 public:
  Composer(const Choices& choices, const Plan& plan) : choices_(choices), plan_(plan) {}

  Steps Run() {
    Collect();
    ChooseAddresses();
    Match();
    NameLinks();
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      if (matched_[i]) {
        BuildReused(i, *matched_[i]);
      } else {
        Build(i);
      }
    }
    for (const auto& id : updated_order_) out_.updated.push_back(updated_.at(id));
    return std::move(out_);
  }

 private:
  const Exchange& ExchangeOf(std::size_t step) const { return plan_.exchanges[plan_.steps[step]]; }
  std::string NewID() const { return choices_.new_id ? choices_.new_id() : std::string(); }

  void Collect() {
    active_.resize(plan_.steps.size());
    captures_.resize(plan_.steps.size());
    last_use_.assign(plan_.links.size(), -1);
    for (std::size_t l = 0; l < plan_.links.size(); ++l) {
      const auto& link = plan_.links[l];
      if (choices_.off.contains(link.id)) continue;
      bool any = false;
      for (const auto& use : link.uses) {
        if (choices_.off.contains(use.id) || use.step < 1 ||
            static_cast<std::size_t>(use.step) > plan_.steps.size()) {
          continue;
        }
        auto step = static_cast<std::size_t>(use.step - 1);
        active_[step].push_back({l, &use});
        last_use_[l] = std::max<std::ptrdiff_t>(last_use_[l], static_cast<std::ptrdiff_t>(step));
        any = true;
      }
      if (any && link.source < plan_.steps.size()) {
        captures_[link.source].push_back(l);
        ++out_.links;
      }
    }
    // Active uses of a step in link order, then use order.
    for (auto& uses : active_) {
      std::stable_sort(uses.begin(), uses.end(),
                       [](const ActiveUse& a, const ActiveUse& b) { return a.link < b.link; });
    }
  }

  bool Active(std::size_t link) const { return last_use_[link] >= 0; }

  void ChooseAddresses() {
    for (const auto& address : plan_.addresses) {
      std::string name = address.variable;
      if (auto it = choices_.addresses.find(address.origin); it != choices_.addresses.end()) {
        name = std::string(base::TrimSpace(it->second));
      }
      if (!name.empty() && apiclient::ValidVariableName(name)) {
        address_variables_[address.origin] = name;
        reserved_.insert(name);
      }
    }
    for (const auto& key : plan_.variable_keys) reserved_.insert(key);
  }

  // The path of an existing URL when it addresses the recorded origin.
  std::optional<std::string> ExistingPath(std::string_view url, const std::string& origin) const {
    auto text = base::TrimSpace(url);
    text = text.substr(0, text.find('?'));
    if (text.starts_with("{{")) {
      auto close = text.find("}}");
      if (close == std::string_view::npos) return std::nullopt;
      auto name = base::TrimSpace(text.substr(2, close - 2));
      for (const auto& variable : plan_.variables) {
        if (variable.key == name && WithoutTrailingSlashes(variable.value) != origin) {
          return std::nullopt;
        }
      }
      return std::string(text.substr(close + 2));
    }
    auto split = SplitURLOf(text);
    if (!base::utf8::EqualFold(split.origin, origin)) return std::nullopt;
    return split.path;
  }

  static std::string ExistingPathText(std::string_view url) {
    if (url.starts_with("{{")) {
      auto close = url.find("}}");
      url = close == std::string_view::npos ? std::string_view() : url.substr(close + 2);
    } else {
      return SplitURLOf(url.substr(0, url.find('?'))).path;
    }
    return std::string(url.substr(0, url.find('?')));
  }

  static std::optional<std::string> PairBinding(const std::vector<apiclient::KeyValue>& pairs,
                                                const std::string& label) {
    for (const auto& pair : pairs) {
      if (pair.enabled && pair.key == label) return ReferenceIn(pair.value);
    }
    return std::nullopt;
  }

  static std::optional<std::string> HeaderBinding(const apiclient::Request& request,
                                                  const Slot& slot) {
    for (const auto& header : request.headers) {
      if (!header.enabled || !base::utf8::EqualFold(base::TrimSpace(header.key), slot.label)) {
        continue;
      }
      auto value = base::TrimSpace(header.value);
      if (value.size() < slot.prefix.size() ||
          !base::utf8::EqualFold(value.substr(0, slot.prefix.size()), slot.prefix)) {
        continue;
      }
      return ReferenceIn(value.substr(slot.prefix.size()));
    }
    if (base::utf8::EqualFold(slot.label, "authorization") &&
        base::utf8::EqualFold(base::TrimSpace(slot.prefix), "bearer") &&
        request.auth.type == apiclient::kAuthBearer) {
      return ReferenceIn(request.auth.token);
    }
    return std::nullopt;
  }

  // The variable the saved request already uses at the place.
  static std::optional<std::string> ExistingBinding(const apiclient::Request& request,
                                                    const Slot& slot) {
    if (slot.place == kPlaceQuery) return PairBinding(request.query, slot.label);
    if (slot.place == kPlaceForm) return PairBinding(request.body.form, slot.label);
    if (slot.place == kPlaceHeader) return HeaderBinding(request, slot);
    if (slot.place == kPlaceCookie) {
      for (const auto& header : request.headers) {
        if (!header.enabled || !base::utf8::EqualFold(base::TrimSpace(header.key), "cookie")) {
          continue;
        }
        for (const auto& pair : CookiePairs(header.value)) {
          if (pair.name == slot.label) return ReferenceIn(pair.value);
        }
      }
      return std::nullopt;
    }
    if (slot.place == kPlacePath) {
      auto segments = PathSegments(ExistingPathText(base::TrimSpace(request.url)));
      if (slot.index >= segments.size()) return std::nullopt;
      return ReferenceIn(segments[slot.index]);
    }
    return std::nullopt;  // a JSON body is never matched
  }

  std::optional<std::map<std::size_t, std::string>> Fits(std::size_t step,
                                                         const Existing& existing) const {
    const auto& recorded = ExchangeOf(step).request;
    const auto& request = existing.request;
    if (!base::utf8::EqualFold(base::TrimSpace(request.method), base::TrimSpace(recorded.method))) {
      return std::nullopt;
    }
    auto split = SplitURLOf(recorded.url);
    auto path = ExistingPath(request.url, split.origin);
    if (!path) return std::nullopt;
    auto theirs = PathSegments(*path);
    auto ours = PathSegments(split.path);
    if (theirs.size() != ours.size()) return std::nullopt;
    std::unordered_set<std::size_t> substituted;
    for (const auto& active : active_[step]) {
      if (active.use->place == kPlacePath) substituted.insert(active.use->slot.index);
    }
    for (std::size_t k = 0; k < ours.size(); ++k) {
      if (substituted.contains(k)) {
        if (!Reference(theirs[k])) return std::nullopt;
      } else if (Unescaped(theirs[k]) != Unescaped(ours[k])) {
        return std::nullopt;
      }
    }
    std::map<std::size_t, std::string> found;
    for (const auto& active : active_[step]) {
      auto variable = ExistingBinding(request, active.use->slot);
      if (!variable) return std::nullopt;
      if (auto held = bindings_.find(active.link);
          held != bindings_.end() && held->second != *variable) {
        return std::nullopt;
      }
      if (auto seen = found.find(active.link); seen != found.end() && seen->second != *variable) {
        return std::nullopt;
      }
      found[active.link] = *variable;
    }
    for (auto l : captures_[step]) {
      const auto& link = plan_.links[l];
      for (const auto& rule : request.captures) {
        auto capture = apiclient::Normalize(rule);
        if (capture.enabled && capture.source == link.from && capture.path == link.path &&
            !capture.variable.empty()) {
          found[l] = capture.variable;
          break;
        }
      }
    }
    return found;
  }

  void Match() {
    matched_.assign(plan_.steps.size(), nullptr);
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      for (const auto& existing : plan_.existing) {
        auto found = Fits(i, existing);
        if (!found) continue;
        matched_[i] = &existing;
        for (auto& [link, variable] : *found) bindings_[link] = variable;
        break;
      }
    }
  }

  std::vector<Use> ActiveUsesOf(std::size_t l) const {
    std::vector<Use> uses;
    for (const auto& use : plan_.links[l].uses) {
      if (!choices_.off.contains(use.id)) uses.push_back(use);
    }
    return uses;
  }

  void NameLinks() {
    Names names;
    for (const auto& [origin, variable] : address_variables_) {
      names.Register(variable, {-1, static_cast<std::ptrdiff_t>(plan_.steps.size()) + 1});
    }
    link_names_.resize(plan_.links.size());
    auto lifetime = [&](std::size_t l) {
      return Lifetime{static_cast<std::ptrdiff_t>(plan_.links[l].source), last_use_[l]};
    };
    for (std::size_t l = 0; l < plan_.links.size(); ++l) {
      if (!Active(l) || !bindings_.contains(l)) continue;
      link_names_[l] = bindings_.at(l);
      names.Register(link_names_[l], lifetime(l));
    }
    for (std::size_t l = 0; l < plan_.links.size(); ++l) {
      if (!Active(l) || bindings_.contains(l)) continue;
      link_names_[l] = names.Claim(VariableFor(plan_.links[l], ActiveUsesOf(l)), lifetime(l));
    }
    for (std::size_t l = 0; l < plan_.links.size(); ++l) {
      if (!Active(l)) continue;
      out_.variables[plan_.links[l].id] = link_names_[l];
      reserved_.insert(link_names_[l]);
    }
    for (std::size_t l = 0; l < plan_.links.size(); ++l) {
      if (Active(l)) continue;
      auto source = static_cast<std::ptrdiff_t>(plan_.links[l].source);
      link_names_[l] =
          names.Claim(VariableFor(plan_.links[l], plan_.links[l].uses), {source, source});
      out_.variables[plan_.links[l].id] = link_names_[l];
    }
  }

  struct SecretChoice {
    std::string variable;
    bool known = false;
  };

  std::optional<SecretChoice> SecretVariable(const Slot& slot) {
    for (const auto& variable : plan_.variables) {
      if (variable.value == slot.value) return SecretChoice{variable.key, true};
    }
    if (!choices_.environment) return std::nullopt;
    if (auto it = secret_names_.find(slot.value); it != secret_names_.end()) {
      return SecretChoice{it->second, false};
    }
    auto base = SecretBase(slot);
    auto name = base;
    for (int n = 2; reserved_.contains(name); ++n) name = base + std::to_string(n);
    reserved_.insert(name);
    secret_names_[slot.value] = name;
    out_.new_variables.push_back({name, slot.value, true, true});
    return SecretChoice{name, false};
  }

  static void ApplyEdits(apiclient::Request& request, const std::vector<Edit>& edits) {
    std::optional<std::vector<std::string>> segments;
    std::map<std::size_t, std::map<std::size_t, std::string>> cookies;
    std::vector<const Edit*> body;
    for (const auto& edit : edits) {
      const auto& slot = edit.slot;
      if (slot.place == kPlaceQuery && slot.index < request.query.size()) {
        request.query[slot.index].value = edit.reference;
      } else if (slot.place == kPlaceForm && slot.index < request.body.form.size()) {
        request.body.form[slot.index].value = edit.reference;
      } else if (slot.place == kPlaceHeader && slot.index < request.headers.size()) {
        request.headers[slot.index].value = slot.prefix + edit.reference;
      } else if (slot.place == kPlacePath) {
        if (!segments) segments = PathSegments(SplitURLOf(request.url).path);
        if (slot.index < segments->size()) (*segments)[slot.index] = edit.reference;
      } else if (slot.place == kPlaceCookie) {
        cookies[slot.index][slot.start] = edit.reference;
      } else if (slot.place == kPlaceBody) {
        body.push_back(&edit);
      }
    }
    if (segments) {
      std::string path;
      for (std::size_t k = 0; k < segments->size(); ++k) {
        if (k > 0) path += '/';
        path += (*segments)[k];
      }
      request.url = SplitURLOf(request.url).origin + "/" + path;
    }
    for (const auto& [index, replaced] : cookies) {
      if (index >= request.headers.size()) continue;
      auto pairs = CookiePairs(request.headers[index].value);
      std::string value;
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k > 0) value += "; ";
        auto it = replaced.find(k);
        value += pairs[k].name + "=" + (it != replaced.end() ? it->second : pairs[k].value);
      }
      request.headers[index].value = std::move(value);
    }
    // From the end of the text, so each edit lands on the span found in the recorded body.
    std::stable_sort(body.begin(), body.end(),
                     [](const Edit* a, const Edit* b) { return a->slot.start > b->slot.start; });
    auto& text = request.body.text;
    for (const Edit* edit : body) {
      const auto& slot = edit->slot;
      if (slot.start > slot.end || slot.end > text.size()) continue;
      auto replacement = slot.quoted ? "\"" + edit->reference + "\"" : edit->reference;
      text.replace(slot.start, slot.end - slot.start, replacement);
    }
  }

  void AddCaptures(apiclient::Request& request, std::size_t step, bool only_missing) const {
    for (auto l : captures_[step]) {
      const auto& link = plan_.links[l];
      if (only_missing && std::ranges::any_of(request.captures, [&](const auto& rule) {
            auto c = apiclient::Normalize(rule);
            return c.enabled && c.source == link.from && c.path == link.path &&
                   c.variable == link_names_[l];
          })) {
        continue;
      }
      apiclient::Capture capture;
      capture.enabled = true;
      capture.source = link.from;
      capture.path = link.path;
      capture.variable = link_names_[l];
      capture.secret = link.secret;
      request.captures.push_back(std::move(capture));
    }
  }

  void Build(std::size_t step) {
    const auto& exchange = ExchangeOf(step);
    apiclient::Request request = exchange.request;
    std::vector<Edit> edits;
    std::unordered_set<std::string> linked;
    for (const auto& active : active_[step]) {
      edits.push_back({active.use->slot, Ref(link_names_[active.link])});
      linked.insert(SlotID(active.use->slot));
    }
    for (const auto& slot : RequestSlots(exchange.request)) {
      if (!slot.secret || Trivial(slot.value) || linked.contains(SlotID(slot))) continue;
      auto number = static_cast<int>(step) + 1;
      if (auto choice = SecretVariable(slot)) {
        edits.push_back({slot, Ref(choice->variable)});
        out_.secrets.push_back({number, slot.place, slot.label, choice->variable, choice->known});
      } else {
        ++out_.kept;
        out_.secrets.push_back({number, slot.place, slot.label, "", false});
      }
    }
    ApplyEdits(request, edits);
    auto split = SplitURLOf(request.url);
    if (auto it = address_variables_.find(split.origin);
        !split.origin.empty() && it != address_variables_.end()) {
      request.url = Ref(it->second) + split.path;
    }
    AddCaptures(request, step, false);
    request.id = apiclient::RequestID(NewID());
    request.name = StepName(request.method, request.url);
    if (auto it = choices_.step_names.find(exchange.key); it != choices_.step_names.end()) {
      auto chosen = base::TrimSpace(it->second);
      if (!chosen.empty()) {
        request.name =
            std::string(base::TrimSpace(base::utf8::Prefix(chosen, apiclient::kMaxNameLength)));
      }
    }
    request = apiclient::Normalize(std::move(request));
    out_.names.push_back(request.name);
    out_.composed.push_back({std::move(request), std::nullopt});
  }

  void BuildReused(std::size_t step, const Existing& existing) {
    const auto& id = existing.request.id.String();
    auto it = updated_.find(id);
    apiclient::Request request = it != updated_.end() ? it->second : existing.request;
    auto before = request.captures.size();
    AddCaptures(request, step, true);
    if (request.captures.size() != before) {
      if (!updated_.contains(id)) updated_order_.push_back(id);
      updated_[id] = request;
    }
    out_.names.push_back(request.name);
    out_.composed.push_back(
        {std::move(request), Reuse{existing.request.id, existing.folder, existing.label}});
  }

  const Choices& choices_;
  const Plan& plan_;
  std::vector<std::vector<ActiveUse>> active_;
  std::vector<std::vector<std::size_t>> captures_;
  std::vector<std::ptrdiff_t> last_use_;
  std::map<std::size_t, std::string> bindings_;
  std::vector<std::string> link_names_;
  std::map<std::string, std::string> address_variables_;
  std::unordered_set<std::string> reserved_;
  std::unordered_map<std::string, std::string> secret_names_;
  std::vector<const Existing*> matched_;
  std::map<std::string, apiclient::Request> updated_;
  std::vector<std::string> updated_order_;
  Steps out_;
};

}  // namespace

Steps ComposeSteps(const Choices& choices, const Plan& plan) {
  return Composer(choices, plan).Run();
}

std::vector<uptime::Assertion> Expectation(int status) {
  if (status < 100 || status > 599) return {};
  uptime::Assertion assertion;
  assertion.kind = uptime::kKindStatus;
  assertion.value = std::to_string(status);
  return {assertion};
}

l10n::Result<Composition> Compose(const Choices& choices, const Plan& plan) {
  if (plan.problem) {
    return std::unexpected(
        l10n::Error::New(plan.problem->message.key(), plan.problem->message.args()));
  }
  auto steps = ComposeSteps(choices, plan);
  Composition out;
  auto name = base::TrimSpace(choices.name);
  out.chain.name = name.empty() ? ChainName(steps.names) : std::string(name);
  out.chain.id = choices.new_id ? choices.new_id() : std::string();
  out.chain.save_to = chain::kSaveToRun;
  std::set<std::string> reused;
  for (const auto& composed : steps.composed) {
    if (composed.reuse) {
      reused.insert(composed.reuse->request_id.String());
    } else {
      out.created.push_back(composed.request);
    }
  }
  out.reused = static_cast<int>(reused.size());

  std::set<std::size_t> auth_steps;
  const auto& auth = plan.auth;
  auto within = [&](int number) { return number >= 1 && number <= plan.Steps(); };
  if (auth && choices.sign_in && !choices.off.contains(auth->refresh_link) &&
      within(auth->sign_in) && within(auth->refresh)) {
    chain::Auth block;
    block.sign_in = steps.composed[auth->sign_in - 1].request.id;
    block.refresh = steps.composed[auth->refresh - 1].request.id;
    block.token_path = auth->token_path;
    block.refresh_path = auth->refresh_path;
    block.expires_path = auth->expires_path;
    block.refresh_variable = steps.variables[auth->refresh_link];
    block.token_variable = auth->token_variable;
    if (!auth->token_link.empty() && !choices.off.contains(auth->token_link)) {
      block.token_variable = steps.variables[auth->token_link];
    }
    out.chain.auth = chain::Normalize(std::move(block));
    auth_steps = {static_cast<std::size_t>(auth->sign_in - 1),
                  static_cast<std::size_t>(auth->refresh - 1)};
  }
  for (std::size_t i = 0; i < steps.composed.size(); ++i) {
    if (auth_steps.contains(i)) continue;
    chain::Step step;
    step.id = choices.new_id ? choices.new_id() : std::string();
    step.request = steps.composed[i].request.id;
    step.expect = Expectation(plan.exchanges[plan.steps[i]].status);
    out.chain.steps.push_back(std::move(step));
  }
  out.composed = std::move(steps.composed);
  out.updated = std::move(steps.updated);
  out.variables = std::move(steps.new_variables);
  out.secrets = std::move(steps.secrets);
  out.links = steps.links;
  out.kept = steps.kept;
  return out;
}

}  // namespace dravo::recorded
