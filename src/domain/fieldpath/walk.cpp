/*
 * Lists the distinct generalised fields of a document, depth first. Run takes the next child of
 * the top frame, puts its step on the shared path and hands it to Visit, which records a new field
 * and pushes a frame when the child has children of its own. Run moves the results out at the end,
 * so a Walker serves a single Run.
 */
#include "domain/fieldpath/walk.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_set>

namespace dravo::fieldpath {

namespace json = base::json;

namespace {

// The walk keeps its own stack: documents may nest thousands of levels deep.
class Walker {
 public:
  explicit Walker(std::size_t limit) : limit_(limit) {}

  Fields Run(const json::Node& root) {
    // The root gets no entry of its own, but its children do.
    Visit(root, nullptr, "", true);
    while (!truncated_ && !stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.order.size()) {
        path_.resize(frame.restore);
        stack_.pop_back();
        continue;
      }
      std::size_t i = frame.order[frame.next++];
      // Drops the step of the previous child, which Visit leaves on the path.
      path_.resize(frame.depth);
      // Copies: Visit may push a frame and move the stack.
      json::Node container = frame.node;
      std::shared_ptr<const json::Document> owner = frame.owner;
      std::string field;
      if (container.kind() == json::Node::Kind::kObject) {
        path_.push_back(Step::Named(std::string(container.KeyAt(i))));
        field = Child(frame.field, container.KeyAt(i));
        Visit(container.ValueAt(i), std::move(owner), std::move(field), false);
      } else {
        path_.push_back(Step::At(static_cast<std::int64_t>(i)));
        field = Item(frame.field);
        Visit(container.Item(i), std::move(owner), std::move(field), false);
      }
    }
    return Fields{std::move(found_), !truncated_};
  }

 private:
  struct Frame {
    json::Node node;
    std::shared_ptr<const json::Document> owner;
    std::string field;
    std::vector<std::size_t> order;
    std::size_t next = 0;
    std::size_t depth = 0;    // path length of the container's own steps
    std::size_t restore = 0;  // path length before an embedded step, restored on leaving
  };

  void Visit(json::Node node, std::shared_ptr<const json::Document> owner, std::string field,
             bool root) {
    if (truncated_) return;
    // A known field is not recorded again but is still entered, because a later element may hold
    // new fields below it. The limit is tested for new fields only, so exactly limit_ of them
    // still count as complete.
    if (!root && !seen_.contains(field)) {
      if (found_.size() >= limit_) {
        truncated_ = true;
        return;
      }
      seen_.insert(field);
      found_.push_back(Found{String(path_), field, Value{node, owner}});
    }
    // For a string at "payload" this is 1, while the frame's depth becomes 2 with the "~" step;
    // leaving the frame removes both its children's steps and the "~".
    std::size_t restore = path_.size();
    if (node.kind() == json::Node::Kind::kString) {
      auto doc = DecodeEmbedded(node.AsString());
      if (!doc) return;
      owner = std::make_shared<const json::Document>(std::move(*doc));
      node = owner->Root();
      path_.push_back(Step::Enter());
      field = Embedded(field);
    }
    std::size_t size = node.Size();
    if (size == 0 ||
        (node.kind() != json::Node::Kind::kObject && node.kind() != json::Node::Kind::kArray)) {
      path_.resize(restore);
      return;
    }
    std::vector<std::size_t> order(size);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (node.kind() == json::Node::Kind::kObject) {
      // Indices are sorted, not nodes, so each still serves KeyAt and ValueAt. The order decides
      // which key gives a shared {key} field its path.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return node.KeyAt(a) < node.KeyAt(b); });
    }
    stack_.push_back(Frame{node, std::move(owner), std::move(field), std::move(order), 0,
                           path_.size(), restore});
  }

  std::size_t limit_;
  bool truncated_ = false;
  Path path_;
  std::unordered_set<std::string> seen_;
  std::vector<Found> found_;
  std::vector<Frame> stack_;
};

}  // namespace

Fields Walk(const json::Node& value, std::size_t limit) { return Walker(limit).Run(value); }

}  // namespace dravo::fieldpath
