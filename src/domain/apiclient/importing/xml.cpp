/*
 * Turns a value and its schema into indented XML text. XMLText resolves the schema, picks the root
 * name and hands both to a Writer, whose Element recurses into nested values, directly or through
 * Child, and appends to one output string. Property looks up the schema of each key, whose hints
 * decide between attribute, wrapped list and plain elements. A bad name sets a flag instead of
 * stopping the walk, and XMLText then drops the whole text.
 */
#include "domain/apiclient/importing/xml.h"

#include <set>
#include <vector>

#include "base/html.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/sample.h"

namespace dravo::importing {

namespace {

// Past either limit a search goes no further; a key left without a schema is still written, as an
// element without hints.
constexpr int kMaxPropertyDepth = 6;
constexpr int kMaxPropertySearches = 100'000;

struct Attr {
  std::string name;
  std::string value;
};

bool InvalidXMLChar(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return false;
  if (c < 0x20) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  return c == 0xFFFE || c == 0xFFFF;
}

constexpr base::MarkupEscapes kXMLText{};
// Parsers turn literal line breaks and tabs inside attribute values into spaces, so they are
// written as character references to survive.
constexpr base::MarkupEscapes kXMLAttribute{
    {'"', "&quot;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}, {'\t', "&#x9;"}};

ObjectRef Hints(const ObjectRef& schema) { return schema.ObjectAt("xml"); }

std::vector<Attr> NamespaceAttrs(const ObjectRef& schema) {
  ObjectRef hints = Hints(schema);
  std::string ns = hints.Text("namespace");
  if (ns.empty()) return {};
  std::string prefix = hints.Text("prefix");
  // Prefix x gives an attribute named xmlns:x; without a prefix the attribute declares the default
  // namespace.
  return {{prefix.empty() ? "xmlns" : "xmlns:" + prefix, ns}};
}

class Writer {
 public:
  explicit Writer(Resolver& resolver) : resolver_(resolver) {}

  // `inherited` declares the namespace of a prefix taken over from an unwrapped list's property.
  void Element(const std::string& name, const Value& value, const ObjectRef& schema, int depth,
               const std::vector<Attr>& inherited = {}) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::vector<Attr> attrs = NamespaceAttrs(schema);
    // A namespace in the item's own schema wins over the one taken from the list's property.
    if (attrs.empty()) attrs = inherited;
    if (ObjectRef object = value.AsObject()) {
      struct ChildItem {
        const Member* member;
        ObjectRef schema;
      };
      // Attributes belong in the start tag, so all members are sorted before anything is written.
      // The member pointers stay valid because the local reference keeps the shared object alive.
      std::vector<ChildItem> children;
      for (const auto& m : object.All()) {
        ObjectRef property = Property(schema, m.key, 0);
        auto scalar = Scalar(m.value);
        // Only scalars can be attributes; a none, list or object with the attribute hint still
        // becomes a child.
        if (scalar && Hints(property).Flag("attribute")) {
          attrs.push_back({Name(property, m.key), std::move(*scalar)});
        } else {
          children.push_back({&m, property});
        }
      }
      Open(indent, name, attrs, children.empty());
      for (const auto& c : children) Child(c.member->key, c.member->value, c.schema, depth + 1);
      if (!children.empty()) Close(indent, name);
      return;
    }
    if (const List* list = value.AsList()) {
      Resolver::Followed items = resolver_.Follow(schema.Get("items"));
      // Items linked to #/components/schemas/Tag are called Tag by default and unlinked ones item;
      // a name hint overrides both.
      std::string item_default = RefName(items.path);
      if (!IsXMLName(item_default)) item_default = "item";
      std::string item_name = Name(items.object, item_default);
      Open(indent, name, attrs, list->empty());
      for (const auto& item : *list) Element(item_name, item, items.object, depth + 1);
      if (!list->empty()) Close(indent, name);
      return;
    }
    auto scalar = Scalar(value);
    // None has no text and gives a self-closing element.
    if (!scalar) {
      Open(indent, name, attrs, true);
      return;
    }
    out_ += indent;
    out_ += '<';
    out_ += name;
    WriteAttrs(attrs);
    out_ += '>';
    kXMLText.Append(out_, ValidXMLText(*scalar));
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  std::string Name(const ObjectRef& schema, const std::string& fallback) {
    ObjectRef hints = Hints(schema);
    std::string local = hints.Text("name");
    if (local.empty()) local = fallback;
    std::string prefix = hints.Text("prefix");
    // Local name and prefix are checked apart because IsXMLName rejects colons, so a name hint of
    // a:b fails. After a failure the returned name only lets the walk go on.
    if (IsXMLName(local) && (prefix.empty() || IsXMLName(prefix))) {
      return prefix.empty() ? local : prefix + ":" + local;
    }
    failed_ = true;
    return local;
  }

  bool failed() const { return failed_; }
  std::string Take() {
    if (!out_.empty() && out_.back() == '\n') out_.pop_back();
    return std::move(out_);
  }

 private:
  void Child(const std::string& key, const Value& value, const ObjectRef& property, int depth) {
    const List* list = value.AsList();
    ObjectRef hints = Hints(property);
    if (!list || hints.Flag("wrapped")) {
      Element(Name(property, key), value, property, depth);
      return;
    }
    // An unwrapped list: one sibling element per item at the property's own level.
    std::string element_name = Name(property, key);
    ObjectRef items = resolver_.Deref(property.Get("items"));
    ObjectRef item_hints = Hints(items);
    std::string item_name;
    std::vector<Attr> inherited;
    // The property's qualified name cannot serve as a fallback for Name, since the colon in t:tags
    // would make it fail, so this case uses it directly.
    if (item_hints.Text("name").empty() && !hints.Text("prefix").empty()) {
      if (item_hints.Text("prefix").empty()) {
        // Items without a name of their own take the property's qualified name and, with it,
        // the declaration of its namespace.
        item_name = element_name;
        inherited = NamespaceAttrs(property);
      } else {
        // With prefix i on the items and t on the property tags, each item is named i:tags.
        item_name = Name(items, hints.Text("name").empty() ? key : hints.Text("name"));
      }
    } else {
      item_name = Name(items, element_name);
    }
    // A list inside the list goes to Element and not back here, so it keeps an element of its own
    // around its items.
    for (const auto& item : *list) Element(item_name, item, items, depth, inherited);
  }

  // The schema of a property, looked up through composition. Each schema is searched once per
  // lookup and the writer has a budget of searches: wide compositions that refer to themselves
  // would otherwise take exponential time.
  ObjectRef Property(const ObjectRef& schema, const std::string& key, int depth) {
    std::set<const Object*> seen;
    return Property(schema, key, depth, seen);
  }
  ObjectRef Property(const ObjectRef& schema, const std::string& key, int depth,
                     std::set<const Object*>& seen) {
    if (!schema || depth > kMaxPropertyDepth || searches_ >= kMaxPropertySearches) return {};
    // Repeats are caught by object identity and before the count, so they use none of the budget
    // that all lookups of this writer share.
    if (!seen.insert(schema.get()).second) return {};
    ++searches_;
    ObjectRef properties = schema.ObjectAt("properties");
    // A schema's own properties win over those of its composed parts.
    if (properties.Has(key)) return resolver_.Deref(properties.Get(key));
    for (const auto& part : Composed(schema)) {
      if (ObjectRef found = Property(resolver_.Deref(part), key, depth + 1, seen)) return found;
    }
    return {};
  }

  void Open(const std::string& indent, const std::string& name, const std::vector<Attr>& attrs,
            bool self_closing) {
    out_ += indent;
    out_ += '<';
    out_ += name;
    WriteAttrs(attrs);
    out_ += self_closing ? "/>\n" : ">\n";
  }

  void Close(const std::string& indent, const std::string& name) {
    out_ += indent;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  void WriteAttrs(const std::vector<Attr>& attrs) {
    for (const auto& a : attrs) {
      out_ += ' ';
      out_ += a.name;
      out_ += "=\"";
      kXMLAttribute.Append(out_, ValidXMLText(a.value));
      out_ += '"';
    }
  }

  Resolver& resolver_;
  std::string out_;
  bool failed_ = false;
  int searches_ = 0;
};

}  // namespace

bool IsXMLName(std::string_view text) {
  if (text.empty()) return false;
  bool first = true;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    char32_t c = base::utf8::Decode(text, pos, size);
    // A replacement character decoded from a single byte marks invalid input, since U+FFFD itself
    // takes three bytes in UTF-8.
    bool ok =
        c == '_' || (base::utf8::IsLetter(c) && !(c == base::utf8::kReplacement && size == 1));
    if (!first) ok = ok || base::utf8::IsDigit(c) || c == '-' || c == '.';
    if (!ok) return false;
    first = false;
    pos += size;
  }
  return true;
}

std::string ValidXMLText(std::string_view text) {
  bool clean = base::utf8::Valid(text);
  if (clean) {
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t size = 0;
      if (InvalidXMLChar(base::utf8::Decode(text, pos, size))) {
        clean = false;
        break;
      }
      pos += size;
    }
  }
  if (clean) return std::string(text);
  // Sanitizing comes first, so the loop decodes valid UTF-8 and only has to replace the characters
  // XML forbids.
  std::string sanitized = base::utf8::Sanitize(text);
  std::string out;
  out.reserve(sanitized.size());
  for (std::size_t pos = 0; pos < sanitized.size();) {
    std::size_t size = 0;
    char32_t c = base::utf8::Decode(sanitized, pos, size);
    if (InvalidXMLChar(c)) {
      base::utf8::Append(out, base::utf8::kReplacement);
    } else {
      out.append(sanitized, pos, size);
    }
    pos += size;
  }
  return out;
}

std::string RefName(const RefPath& path) {
  if (path.empty()) return {};
  std::string_view last = path.refs().back();
  // Without a slash rfind gives npos, and adding one wraps to 0, which keeps the whole link.
  last = last.substr(last.rfind('/') + 1);
  std::string out;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i] == '~' && i + 1 < last.size() && (last[i + 1] == '1' || last[i + 1] == '0')) {
      // Both escapes are decoded in a single pass, so ~01 gives ~1 and not a slash.
      out += last[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += last[i];
    }
  }
  return out;
}

std::optional<std::string> XMLText(const Value& value, const Value& schema, Resolver* resolver) {
  Resolver fresh;
  Resolver& r = resolver ? *resolver : fresh;
  Writer writer(r);
  Resolver::Followed followed = r.Follow(schema);
  std::string root = RefName(followed.path);
  if (!IsXMLName(root)) root = "root";
  writer.Element(writer.Name(followed.object, root), value, followed.object, 0);
  // The flag is read after the walk because names are checked all along it.
  if (writer.failed()) return std::nullopt;
  return writer.Take();
}

}  // namespace dravo::importing
