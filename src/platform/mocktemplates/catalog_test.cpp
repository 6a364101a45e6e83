#include "platform/mocktemplates/catalog.h"

#include <gtest/gtest.h>

int Placeholder();
