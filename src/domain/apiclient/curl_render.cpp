#include "domain/apiclient/curl_render.h"

#include <boost/url/parse.hpp>
#include <charconv>
#include <string_view>

#include "base/quote.h"
#include "base/utf8.h"

namespace dravo::apiclient::curl {
namespace {

std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool Bare(std::string_view method) {
  for (char c : method) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool Printable(std::string_view body) {
  if (!base::utf8::Valid(body)) return false;
  for (char c : body) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// The host and port of the URL as written; empty when it does not parse.
std::string HostOf(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->encoded_host_and_port());
}

// A printf format that writes exactly these bytes.
std::string PrintfFormat(std::string_view body) {
  std::string out = "'";
  for (std::size_t i = 0; i < body.size(); ++i) {
    auto byte = static_cast<unsigned char>(body[i]);
    if (byte == '%') {
      out += "%%";
    } else if ((i == 0 && byte == '-') || byte == '\'' || byte == '\\' || byte < 0x20 ||
               byte >= 0x7F) {
      char octal[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                       static_cast<char>('0' + ((byte >> 3) & 7)),
                       static_cast<char>('0' + (byte & 7)), '\0'};
      out += octal;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '\'';
  return out;
}

// The shortest plain decimal that reads back as the same number.
std::string Seconds(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

bool OneOf(std::string_view lower, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (lower == name) return true;
  }
  return false;
}

}  // namespace

std::string Render(const Invocation& invocation) {
  std::vector<std::string> args;
  args.push_back("curl " + base::SingleQuoted(invocation.url));
  // curl reads braces and brackets in a URL as a pattern of several URLs ("{{id}}" is refused).
  if (invocation.url.find_first_of("{}[]") != std::string::npos) args.push_back("--globoff");

  const bool has_body = !invocation.body_file.empty() || !invocation.body.empty();
  std::string method = base::utf8::ToUpper(Trimmed(invocation.method));
  if (method.empty()) method = "GET";
  const bool implied = (method == "GET" && !has_body) || (method == "POST" && has_body);
  if (!implied) args.push_back("-X " + (Bare(method) ? method : base::SingleQuoted(method)));

  const std::string host = HostOf(invocation.url);
  bool compressed = false;
  for (const Header& header : invocation.headers) {
    std::string lower = base::utf8::ToLower(header.name);
    if (OneOf(lower, {"content-length", "connection", "keep-alive", "proxy-connection",
                      "proxy-authorization", "transfer-encoding", "te", "upgrade"})) {
      continue;
    }
    if (lower == "host" && base::utf8::EqualFold(header.value, host)) continue;
    if (lower == "accept-encoding") {
      compressed = true;
      continue;
    }
    // curl drops a header written with nothing after its colon; "Name;" sends it empty.
    const std::string text =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    args.push_back("-H " + base::SingleQuoted(text));
  }

  bool piped = false;
  if (!invocation.body_file.empty()) {
    args.push_back("--data-binary @" + base::SingleQuoted(invocation.body_file));
  } else if (!invocation.body.empty() && Printable(invocation.body)) {
    args.push_back("--data-raw " + base::SingleQuoted(invocation.body));
  } else if (!invocation.body.empty()) {
    args.push_back("--data-binary @-");
    piped = true;
  }
  if (compressed) args.push_back("--compressed");
  if (invocation.insecure) args.push_back("-k");
  if (invocation.follow_redirects) args.push_back("-L");
  if (invocation.max_time > 0) args.push_back("--max-time " + Seconds(invocation.max_time));

  std::string command = piped ? "printf " + PrintfFormat(invocation.body) + " |\n" : "";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) command += " \\\n  ";
    command += args[i];
  }
  return command;
}

std::vector<Header> CurlHeaders(const std::map<std::string, std::vector<std::string>>& headers,
                                bool drop_content_encoding) {
  std::vector<Header> out;
  for (const auto& [name, values] : headers) {
    if (drop_content_encoding && base::utf8::EqualFold(name, "Content-Encoding")) continue;
    for (const std::string& value : values) out.push_back({name, value});
  }
  return out;
}

}  // namespace dravo::apiclient::curl
