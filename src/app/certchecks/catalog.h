#pragma once

// The platform versions a certificate set may choose, from the root-store catalogue.

#include "app/certchecks/records.h"
#include "domain/certcheck/set.h"
#include "l10n/error.h"

namespace dravo::app {

// Every Android version, then every iOS version, oldest first.
CertCatalog Catalog();

// The set's lowest versions as given are both known or not checked: kUnknownAndroid with
// ": API <level>" or kUnknownIOS with ": <name>". Choosing no platform at all passes here.
l10n::Result<void> CheckCatalog(const certcheck::Set& set);

}  // namespace dravo::app
