// SPDX-License-Identifier: MIT
// Data protection of secrets at rest.
#include "platform/DataProtection.h"

#include "TempHome.h"

#include <gtest/gtest.h>

// Protects a payload, checks that it reads back unchanged, then flips one bit near the blob's end
// and expects no value at all.
TEST(DataProtection, TamperedBlobIsRefused)
{
    TempHome home;
    auto blob = DataProtection::protect("payload");
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(DataProtection::unprotect(*blob), QByteArray("payload"));
    (*blob)[blob->size() - 20] ^= 1;
    EXPECT_FALSE(DataProtection::unprotect(*blob).has_value());
}
