#include "chaosnet/errors.h"

namespace dravo::chaosnet {

const l10n::Error kStoppedSlowedTransfer =
    l10n::Error::Sentinel("proxy.error.stopped-slowed-transfer");

}  // namespace dravo::chaosnet
