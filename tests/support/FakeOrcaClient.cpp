// SPDX-License-Identifier: MIT
// Scripted ORCA answers for the reception-list tests.
#include "FakeOrcaClient.h"

#include "platform/AtomicFile.h"

namespace {

Result<OrcaAnswer> writeAnswer(const QString& path, const QString& answer)
{
    const QString file = OrcaClient::ResponseFile(path);
    const Result<void> written = writeFileAtomically(file, utf8WithBom(answer), Durability::Transient);
    if (!written)
        return written.error();
    return OrcaAnswer{file, answer.toUtf8()};
}

Error noAnswer()
{
    return Error{ErrorKind::Unexpected, 0, QStringLiteral("no scripted answer")};
}

QString leaf(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return {};
    return QStringLiteral("<%1 type=\"string\">%2</%1>\n").arg(name, value);
}

QString head(const QString& record, const QString& apiResult)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlio2>\n<%1 type=\"record\">\n").arg(record)
        + leaf(QStringLiteral("Information_Date"), QStringLiteral("2024-05-07"))
        + leaf(QStringLiteral("Information_Time"), QStringLiteral("10:00:00"))
        + leaf(QStringLiteral("Api_Result"), apiResult)
        + leaf(QStringLiteral("Api_Result_Message"), QStringLiteral("処理終了"))
        + leaf(QStringLiteral("Reskey"), QStringLiteral("Patient Info"));
}

QString tail(const QString& record)
{
    return QStringLiteral("</%1>\n</xmlio2>").arg(record);
}

} // namespace

Result<OrcaAnswer> FakeOrcaClient::SendOrcaRequest(const QString& path, const QString& body)
{
    if (beforeAnswer)
        beforeAnswer();
    {
        const std::lock_guard lock(m_record);
        calls << path;
        bodies << body;
    }
    if (!receptionAnswer)
        return noAnswer();
    return writeAnswer(path, *receptionAnswer);
}

Result<OrcaAnswer> FakeOrcaClient::SendOrcaTemplate(const QString& path, const QString& templ,
                                                    const QString& placeholder, const QString& rawPatientId)
{
    if (beforeAnswer)
        beforeAnswer();
    const QString api = QString(path).remove(QStringLiteral("api01rv2/"));
    const QString key = api + QLatin1Char(' ') + rawPatientId;
    {
        const std::lock_guard lock(m_record);
        calls << key;
        bodies << QString(templ).replace(placeholder, rawPatientId);
    }
    const auto answer = answers.constFind(key);
    if (answer == answers.constEnd())
        return noAnswer();
    return writeAnswer(path, *answer);
}

int FakeOrcaClient::callsTo(const QString& api) const
{
    int n = 0;
    for (const QString& call : calls)
        n += call.startsWith(api) ? 1 : 0;
    return n;
}

namespace OrcaAnswers {

QString receptions(const QList<Reception>& records, const QString& apiResult)
{
    QString out = head(QStringLiteral("acceptlstres"), apiResult)
        + leaf(QStringLiteral("Acceptance_Date"), QStringLiteral("2024-05-07"))
        + QStringLiteral("<Acceptlst_Information type=\"array\">\n");
    int n = 0;
    for (const Reception& r : records) {
        ++n;
        out += QStringLiteral("<Acceptlst_Information_child type=\"record\">\n")
            + leaf(QStringLiteral("Acceptance_Time"), QStringLiteral("09:%1:00").arg(n, 2, 10, QLatin1Char('0')))
            + leaf(QStringLiteral("Acceptance_Id"), QString::number(n))
            + leaf(QStringLiteral("Department_Code"), QStringLiteral("01"))
            + leaf(QStringLiteral("Physician_WholeName"), QStringLiteral("医師　太郎"))
            + leaf(QStringLiteral("Account_Time"), r.accountTime)
            + QStringLiteral("<Patient_Information type=\"record\">\n") + leaf(QStringLiteral("Patient_ID"), r.id)
            + leaf(QStringLiteral("WholeName"), r.name)
            + leaf(QStringLiteral("WholeName_inKana"), QStringLiteral("カナ"))
            + QStringLiteral("</Patient_Information>\n")
            + QStringLiteral("<HealthInsurance_Information type=\"record\">\n")
            + leaf(QStringLiteral("HealthInsuredPerson_WholeName"), QStringLiteral("被保険者　名"))
            + QStringLiteral("</HealthInsurance_Information>\n");
        if (!r.secondName.isEmpty())
            out += leaf(QStringLiteral("WholeName"), r.secondName);
        out += QStringLiteral("</Acceptlst_Information_child>\n");
    }
    return out + QStringLiteral("</Acceptlst_Information>\n") + tail(QStringLiteral("acceptlstres"));
}

QString noReceptions()
{
    return head(QStringLiteral("acceptlstres"), QStringLiteral("21"))
        + leaf(QStringLiteral("Acceptance_Date"), QStringLiteral("2024-05-07"))
        + QStringLiteral("<Acceptlst_Information type=\"array\">\n<Acceptlst_Information_child type=\"record\">\n")
        + leaf(QStringLiteral("Department_Code"), QStringLiteral("01"))
        + leaf(QStringLiteral("Physician_WholeName"), QStringLiteral("オルカマスター"))
        + QStringLiteral("</Acceptlst_Information_child>\n</Acceptlst_Information>\n")
        + tail(QStringLiteral("acceptlstres"));
}

QString drugMonths(const QStringList& months)
{
    QString out =
        head(QStringLiteral("onlinedruggetres"), months.isEmpty() ? QStringLiteral("E50") : QStringLiteral("000"));
    if (!months.isEmpty()) {
        out += QStringLiteral("<MeTrMonth_Information type=\"array\">\n");
        for (const QString& m : months)
            out += QStringLiteral("<MeTrMonth_Information_child type=\"record\">\n")
                + leaf(QStringLiteral("MeTrMonth"), m) + QStringLiteral("</MeTrMonth_Information_child>\n");
        out += QStringLiteral("</MeTrMonth_Information>\n");
    }
    return out + tail(QStringLiteral("onlinedruggetres"));
}

QString medInstitutions(const QStringList& codes)
{
    QString out =
        head(QStringLiteral("onlinemedgetres"), codes.isEmpty() ? QStringLiteral("E50") : QStringLiteral("000"));
    if (!codes.isEmpty()) {
        out += QStringLiteral("<MeTrMonth_Information type=\"array\">\n<MeTrMonth_Information_child type=\"record\">\n")
            + leaf(QStringLiteral("MeTrMonth"), QStringLiteral("2024-04"))
            + QStringLiteral("<MeTrD_Inf type=\"array\">\n");
        for (const QString& c : codes)
            out += QStringLiteral("<MeTrD_Inf_child type=\"record\">\n") + leaf(QStringLiteral("MeTrDiHCd"), c)
                + leaf(QStringLiteral("MeTrDiHNm"), QStringLiteral("医療機関"))
                + QStringLiteral("</MeTrD_Inf_child>\n");
        out += QStringLiteral("</MeTrD_Inf>\n</MeTrMonth_Information_child>\n</MeTrMonth_Information>\n");
    }
    return out + tail(QStringLiteral("onlinemedgetres"));
}

QString checkups(const QStringList& dates)
{
    QString out =
        head(QStringLiteral("onlinespecgetres"), dates.isEmpty() ? QStringLiteral("E50") : QStringLiteral("000"));
    if (!dates.isEmpty()) {
        out += QStringLiteral("<EffectiveTime_Information type=\"array\">\n");
        for (const QString& d : dates)
            out += QStringLiteral("<EffectiveTime_Information_child type=\"record\">\n")
                + leaf(QStringLiteral("EffectiveTime"), d) + QStringLiteral("</EffectiveTime_Information_child>\n");
        out += QStringLiteral("</EffectiveTime_Information>\n");
    }
    return out + tail(QStringLiteral("onlinespecgetres"));
}

} // namespace OrcaAnswers
