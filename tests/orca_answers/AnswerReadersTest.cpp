// SPDX-License-Identifier: MIT
// The readers of ORCA's answers on their own: what each takes from answers the window and the
// export rely on, without a request or a file.
#include "orca/answers/CheckupDates.h"
#include "orca/answers/DrugInformation.h"
#include "orca/answers/PatientAnswer.h"
#include "orca/answers/ReceptionAnswer.h"

#include <gtest/gtest.h>

namespace {

// Wraps drug elements in the smallest answer the reader accepts: one month, one day and one
// institution. The day is just "07"; year and month come from the reader's second argument. The
// elements go in unescaped, so a row can carry references, CDATA or markup that breaks the
// document.
QByteArray detailWith(const QByteArray& drugInf)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<onlinedruggetres type=\"record\">\n"
           "<MeTrMonthInf type=\"array\">\n<MeTrMonthInf_child type=\"record\">\n"
           "<DiDateInfs type=\"record\">\n<DiDateInf type=\"array\">\n<DiDateInf_child type=\"record\">\n"
           "<DiDay type=\"string\">07</DiDay>\n<MeTrDiHCd type=\"string\">1310000012</MeTrDiHCd>\n"
           "<MeTrDiHNm type=\"string\">東都中央病院</MeTrDiHNm>\n<DrugInfs type=\"record\">\n<DrugInf type=\"array\">\n"
        + drugInf
        + "</DrugInf>\n</DrugInfs>\n</DiDateInf_child>\n</DiDateInf>\n</DiDateInfs>\n</MeTrMonthInf_child>\n"
          "</MeTrMonthInf>\n</onlinedruggetres>\n</xmlio2>\n";
}

} // namespace

// The detail is read as a document: an element's text is all the text inside it, references
// and CDATA decoded, a value of blanks only is empty, and the first element of a name counts.
TEST(DrugDetailReader, ValuesAsADocumentGivesThem)
{
    const struct {
        const char* what;
        QByteArray drug;
        QString name;
        QString quantity;
        // Zero is what the reader gives when the element is missing, as in the rows without Times.
        qint32 times;
    } rows[] = {
        {"plain", "<DrugInf_child><DrugN>A錠</DrugN><Qua1>2</Qua1><Times>14</Times></DrugInf_child>\n", "A錠", "2", 14},
        {"references and CDATA",
         "<DrugInf_child><DrugN>A&amp;B<![CDATA[<錠>]]></DrugN><Qua1>&#49;</Qua1></DrugInf_child>\n", "A&B<錠>", "1",
         0},
        {"blanks only are no value",
         "<DrugInf_child><DrugN>  </DrugN><Qua1>\n</Qua1><Times> 7 </Times></DrugInf_child>\n", "", "", 7},
        {"text of nested elements", "<DrugInf_child><DrugN><b>C</b>錠</DrugN></DrugInf_child>\n", "C錠", "", 0},
        {"the first of a name", "<DrugInf_child><DrugN>D錠</DrugN><DrugN>E錠</DrugN></DrugInf_child>\n", "D錠", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const DrugDetail detail = ParseOnlineDrugGet02(detailWith(row.drug), "2024-05");
        // An empty log line is the sign that the document was read without an error.
        EXPECT_EQ(detail.logLine, "");
        ASSERT_EQ(detail.prescriptions.size(), 1);
        const TPrescription& p = detail.prescriptions.first();
        // The month passed in and the day in the answer are joined without separators: "2024-05"
        // and "07" give "20240507".
        EXPECT_EQ(p.PrescDate, "20240507");
        EXPECT_EQ(p.InstitutionCd, "1310000012");
        ASSERT_EQ(p.Drugs.size(), 1);
        EXPECT_EQ(p.Drugs.first().SryName, row.name);
        EXPECT_EQ(p.Drugs.first().Suryo, row.quantity);
        // Blanks around a number are dropped before it is converted, so " 7 " counts as 7.
        EXPECT_EQ(p.Drugs.first().Kai, row.times);
    }
}

// Anything that is not one well-formed document gives no day and the reason in the log line,
// however deep it nests.
TEST(DrugDetailReader, NotAWellFormedDocumentGivesNothing)
{
    // A well-formed document of 100000 nested elements. A reader that called itself once per level
    // could run out of stack here.
    const QByteArray deep = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    // In order: no document at all, a second root element after the first, a reference XML does
    // not define (nbsp belongs to HTML), and the deep document without its last character, where
    // the error shows only at the very end. The second and third rows contain a readable drug,
    // which must not be returned either.
    const QByteArray rows[] = {
        "",
        detailWith("<DrugInf_child><DrugN>A錠</DrugN></DrugInf_child>\n") + "<xmlio2/>",
        detailWith("<DrugInf_child><DrugN>A&nbsp;</DrugN></DrugInf_child>\n"),
        deep.left(deep.size() - 1),
    };
    for (const QByteArray& answer : rows) {
        const DrugDetail detail = ParseOnlineDrugGet02(answer, "2024-05");
        EXPECT_TRUE(detail.prescriptions.isEmpty());
        EXPECT_TRUE(detail.logLine.startsWith("ParseOnlineDrugGet02 Error: ")) << qPrintable(detail.logLine);
    }
    // The complete deep document is well-formed but holds no prescription. What the log line says
    // about it is left open.
    EXPECT_TRUE(ParseOnlineDrugGet02(deep, "2024-05").prescriptions.isEmpty());
}

TEST(ReceptionListReader, ReceptionsWithAPatientInAnswerOrder)
{
    // Starts with a byte order mark and uses CRLF line ends. Reception 1 has two names, reception
    // 2 has no patient ID, and reception 3 has an ID but no name or time.
    const QByteArray answer = "\xEF\xBB\xBF<acceptlst>\r\n"
                              "<Acceptance_Id type=\"string\">1</Acceptance_Id>\r\n"
                              "<Patient_ID type=\"string\"> 00012 </Patient_ID>\r\n"
                              "<WholeName type=\"string\">山田　太郎</WholeName>\r\n"
                              "<WholeName type=\"string\">ヤマダ　タロウ</WholeName>\r\n"
                              "<Account_Time type=\"string\">10:15:00</Account_Time>\r\n"
                              "<Acceptance_Id type=\"string\">2</Acceptance_Id>\r\n"
                              "<WholeName type=\"string\">患者なし</WholeName>\r\n"
                              "<Acceptance_Id type=\"string\">3</Acceptance_Id>\r\n"
                              "<Patient_ID type=\"string\">A&amp;B</Patient_ID>\r\n"
                              "</acceptlst>\r\n";
    const QList<ReceptionRecord> records = ReadReceptionList(answer);
    // Three receptions go in and two come out, since the one without a patient ID is left out.
    // This has to stop the test on failure because the records are indexed below.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].id, "00012");
    EXPECT_EQ(records[0].name, "山田　太郎");
    EXPECT_EQ(records[0].accountTime, "10:15:00");
    EXPECT_EQ(records[1].id, "A&B");
    // The empty name shows that values do not carry over: neither the first patient's name nor
    // that of the skipped reception may end up on this record.
    EXPECT_EQ(records[1].name, "");
    EXPECT_EQ(records[1].accountTime, "");
    EXPECT_TRUE(ReadReceptionList("<Api_Result type=\"string\">13</Api_Result>").isEmpty());
}

TEST(PatientReader, FirstBirthDateAndFirstNameThatIsNotBlank)
{
    const QByteArray answer = "<Patient_Information>\n<WholeName type=\"string\"> </WholeName>\n"
                              "<WholeName type=\"string\">山田　花子</WholeName>\n"
                              "<BirthDate type=\"string\"> 1950-04-01 </BirthDate>\n"
                              "<BirthDate type=\"string\">1960-01-01</BirthDate>\n</Patient_Information>\n";
    // The first WholeName holds one space and is passed over, so the second one counts.
    EXPECT_EQ(PatientGetWholeName(answer), "山田　花子");
    // The first date wins over 1960-01-01 and loses the blanks around it.
    EXPECT_EQ(PatientGetBirthDate(answer), "1950-04-01");
    EXPECT_EQ(PatientGetBirthDate("<Api_Result type=\"string\">10</Api_Result>"), "");
}

// The reception list's marks: any month of the summary, another institution in the medical
// information (not the clinic, not a pharmacy), any checkup element.
TEST(MarkReaders, WhatCountsForTheMarks)
{
    EXPECT_TRUE(DrugSummaryNamesAMonth("<MeTrMonth type=\"string\">2024-05</MeTrMonth>"));
    EXPECT_FALSE(DrugSummaryNamesAMonth("<Api_Result type=\"string\">E10</Api_Result>"));
    EXPECT_TRUE(CheckupAnswerNamesADate("<EffectiveTime type=\"string\">2024-05</EffectiveTime>"));
    // The tag by itself is not enough: an element of type "record" with nothing in it does not
    // count as a date.
    EXPECT_FALSE(CheckupAnswerNamesADate("<EffectiveTime type=\"record\"></EffectiveTime>"));

    // Builds an answer with one institution line per code and asks about it for a clinic whose own
    // code is 1234567.
    const auto med = [](const QStringList& codes) {
        QByteArray answer;
        for (const QString& code : codes)
            answer += "<MeTrDiHCd type=\"string\">" + code.toUtf8() + "</MeTrDiHCd>\n";
        return MedicalInformationNamesAnotherInstitution(answer, "1234567");
    };
    EXPECT_FALSE(med({}));
    // The clinic is known by the end of the longer code: 0111234567 ends in its 1234567.
    EXPECT_FALSE(med({"0111234567", "1340100011"})); // the clinic, a pharmacy
    // One other institution is enough, even when the clinic's own code comes first.
    EXPECT_TRUE(med({"0111234567", "1310000012"}));
    EXPECT_TRUE(med({""})); // an empty code is no known institution
    // With no clinic code set, nothing can be recognised as the clinic, so the code excluded above
    // now counts. A bare comparison of endings would go wrong here, because every text ends with
    // the empty one.
    EXPECT_TRUE(MedicalInformationNamesAnotherInstitution("<MeTrDiHCd type=\"string\">0111234567</MeTrDiHCd>", ""));
}
