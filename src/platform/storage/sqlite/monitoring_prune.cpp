#include "platform/storage/sqlite/monitoring.h"
