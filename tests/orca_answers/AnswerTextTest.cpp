// SPDX-License-Identifier: MIT
// Reading answer lines.
#include "orca/answers/AnswerText.h"

#include <gtest/gtest.h>

TEST(ExtractTagValue, ValueTrimmedLeadingZerosKeptEntitiesDecoded)
{
    EXPECT_EQ(ExtractTagValue("  <Patient_ID type=\"string\">00012</Patient_ID>", "Patient_ID"), "00012");
    EXPECT_EQ(ExtractTagValue("<WholeName type=\"string\">A&amp;B&lt;医院&gt;</WholeName>", "WholeName"),
              QStringLiteral("A&B<医院>"));
    // The full-width space inside a name is part of the value.
    EXPECT_EQ(ExtractTagValue(QStringLiteral("<WholeName type=\"string\">山田　太郎</WholeName>\r"), "WholeName"),
              QStringLiteral("山田　太郎"));
}
