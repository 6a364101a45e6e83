#include "platform/storage/vault/mock_servers.h"
