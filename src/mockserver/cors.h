#pragma once

// Cross-origin answers for web pages on this machine and the local network (internal). Only
// such origins are trusted: with network access on, a page of any public site must not read
// the mocks with the visitor's credentials.

#include <string_view>

#include "domain/traffic/header.h"

namespace dravo::mockserver {

// Whether an Origin value names localhost, a ".localhost" or ".local" name, or a loopback,
// private or link-local address. "null" and public names are not trusted.
bool TrustedOrigin(std::string_view origin);
// For a trusted Origin: Allow-Origin (as sent), Allow-Credentials, Expose-Headers and Vary
// Origin on the response; false, changing nothing, otherwise.
bool AllowOrigin(traffic::Header& response, const traffic::Header& request);
// OPTIONS with Origin and Access-Control-Request-Method.
bool IsPreflight(std::string_view method, const traffic::Header& request);
// The preflight headers: the requested method and headers allowed, kept for 600 s.
void PreflightHeaders(traffic::Header& response, const traffic::Header& request);

}  // namespace dravo::mockserver
