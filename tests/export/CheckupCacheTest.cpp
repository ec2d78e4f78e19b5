// SPDX-License-Identifier: MIT
// TokuteiCacheORCA.txt as the export finds it: written by an earlier run, edited by hand, joined
// with another copy or cut short. Whatever was read must be written so that it reads the same.
#include "export/CheckupCache.h"

#include "QtPrinters.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

struct RoundTripCase {
    const char* name;
    QByteArray file;
};

class CheckupCacheRoundTrip : public ::testing::TestWithParam<RoundTripCase> { };

TEST_P(CheckupCacheRoundTrip, WhatWasReadIsWrittenSoThatItReadsTheSame)
{
    TempHome home;
    const QString path = home.file("TokuteiCacheORCA.txt");
    home.writeFile("TokuteiCacheORCA.txt", GetParam().file);

    const Result<CheckupCache> read = LoadCheckupCache(path);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(SaveCheckupCache(*read, path).ok());
    const Result<CheckupCache> again = LoadCheckupCache(path);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->birth, read->birth);
    EXPECT_EQ(again->dates, read->dates);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckupCacheRoundTrip,
    ::testing::Values(RoundTripCase{"written",
                                    "\xEF\xBB\xBF"
                                    "00001\t1948-04-12\t2023-06-01;2024-05-10\r\n00002\t\t\r\n"},
                      RoundTripCase{"lf_no_mark", "00002\t1960-01-31\n00001\t1948-04-12\t2024-05-10"},
                      // Two copies joined: the mark of the second starts a line.
                      RoundTripCase{"joined_copies",
                                    "\xEF\xBB\xBF"
                                    "00003\t1950-01-01\r\n\xEF\xBB\xBF"
                                    "00001\t1960-01-30\r\n"},
                      RoundTripCase{"mark_only_line",
                                    "\xEF\xBB\xBF"
                                    "00003\t1950-01-01\r\n\xEF\xBB\xBF\t1960-01-30\r\n"},
                      RoundTripCase{"broken_bytes",
                                    "\xEF\xBB`\xBF"
                                    "00001\t1948-04-12\x01\n\xEF\xBB\xBF"
                                    "00001,x\xE6"
                                    "3\t1960-01-30\r\n"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

} // namespace
