// The digests the tests pin.
#pragma once
#include "support/sha256.h"

namespace test_support {
using support::Sha256;
using support::Sha256Hex;
}  // namespace test_support
