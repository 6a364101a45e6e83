#pragma once

// Message arguments in JSON: numbers, texts, booleans and null as themselves. Found by the JSON
// codec through argument-dependent lookup, so `Args` maps encode and decode as objects.

#include "base/json.h"
#include "l10n/args.h"

namespace dravo::l10n {

void JsonEncode(base::json::Writer& w, const Arg& arg);
// Every number reads back as a floating-point value; arrays and objects are kept as their JSON
// text.
Arg ArgFromJson(const base::json::Node& n);
void JsonDecode(const base::json::Node& n, Arg& arg, base::json::Decoder& d);

}  // namespace dravo::l10n
