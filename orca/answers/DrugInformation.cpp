// SPDX-License-Identifier: MIT
// Reading the other-institution answers of ORCA's online service.
#include "DrugInformation.h"

#include "AnswerText.h"
#include "InstitutionCodes.h"

#include "core/LineSplitter.h"
#include "core/TextRules.h"

#include <QXmlStreamReader>

#include <vector>

namespace {

const QString kMonthRecord = QStringLiteral("MeTrMonth_Information_child");
const QString kInstitutionRecord = QStringLiteral("MeTrD_Inf_child");
const QString kMonth = QStringLiteral("MeTrMonth");
const QString kBirthDate = QStringLiteral("BirthDate");
const QString kDispenserCode = QStringLiteral("MeTrDiHCd");
const QString kDispenserName = QStringLiteral("MeTrDiHNm");
const QString kPrescriberCode = QStringLiteral("PrlsHCd");
const QString kPrescriberName = QStringLiteral("PrlsHNm");

// One institution of one month as ORCA reports it.
struct InstitutionRecord {
    QString month;
    QString code;
    QString name;
};

// Walks an answer of the form
//   MeTrMonth_Information_child { MeTrMonth, MeTrD_Inf { MeTrD_Inf_child { codes and names } } }
// line by line and hands out one InstitutionRecord per MeTrD_Inf_child. Reading a record as
// a whole means no value of one record leaks into the next, whatever the order of its
// elements and whichever of them ORCA left out for being empty.
class InstitutionRecordReader final {
public:
    // Every MeTrMonth value, in answer order (also those outside a month record).
    QStringList months;
    QString birthDate;

    template <typename OnRecord>
    void read(const QByteArray& answer, OnRecord onRecord)
    {
        QString month;
        bool inRecord = false;
        QString dispenserCode, dispenserName, prescriberCode, prescriberName;
        for (const QString& line : answerLines(answer)) {
            if (opensRecord(line, kMonthRecord))
                month.clear();
            if (opensRecord(line, kInstitutionRecord)) {
                inRecord = true;
                dispenserCode.clear();
                dispenserName.clear();
                prescriberCode.clear();
                prescriberName.clear();
            }
            if (hasStringElement(line, kBirthDate))
                birthDate = ExtractTagValue(line, kBirthDate);
            if (hasStringElement(line, kMonth)) {
                // An empty value names no month (ORCA leaves empty values out anyway).
                const QString value = ExtractTagValue(line, kMonth);
                if (!value.isEmpty()) {
                    month = value;
                    addUnlessPresent(months, value);
                }
            }
            if (inRecord) {
                if (hasStringElement(line, kDispenserCode))
                    dispenserCode = ExtractTagValue(line, kDispenserCode);
                if (hasStringElement(line, kDispenserName))
                    dispenserName = ExtractTagValue(line, kDispenserName);
                if (hasStringElement(line, kPrescriberCode))
                    prescriberCode = ExtractTagValue(line, kPrescriberCode);
                if (hasStringElement(line, kPrescriberName))
                    prescriberName = ExtractTagValue(line, kPrescriberName);
            }
            if (inRecord && closesRecord(line, kInstitutionRecord)) {
                inRecord = false;
                // The prescribing institution, when reported, is the one the patient saw.
                onRecord(InstitutionRecord{month, isBlank(prescriberCode) ? dispenserCode : prescriberCode,
                                           isBlank(prescriberName) ? dispenserName : prescriberName});
            }
        }
    }
};

QString joinedMonths(const QStringList& months)
{
    return months.join(QLatin1Char(','));
}

// A well-formed answer as a tree of elements, for the one answer whose records nest (the
// drug detail: month groups, days, drugs). Elements sit in a flat list in document order, so
// neither building nor dropping the tree recurses however deep an answer nests; an element's
// text is that of all its descendants, as a DOM reads it, with whitespace-only text left out.
class ElementTree final {
public:
    static constexpr int none = -1;

    // False, with the reason in `error`, when the answer is not well-formed XML.
    bool read(const QByteArray& answer, QString& error)
    {
        QXmlStreamReader xml(answer);
        xml.setNamespaceProcessing(false);
        std::vector<int> open;
        std::vector<int> lastChild;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                const int index = int(m_elements.size());
                const int parent = open.empty() ? none : open.back();
                m_elements.push_back({xml.qualifiedName().toString(), none, none, m_texts.size(), m_texts.size()});
                if (parent != none) {
                    // lastChild runs beside open: the last child seen of each open element.
                    if (lastChild.back() == none)
                        m_elements[size_t(parent)].firstChild = index;
                    else
                        m_elements[size_t(lastChild.back())].nextSibling = index;
                    lastChild.back() = index;
                }
                open.push_back(index);
                lastChild.push_back(none);
                break;
            }
            case QXmlStreamReader::EndElement:
                m_elements[size_t(open.back())].textEnd = m_texts.size();
                open.pop_back();
                lastChild.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty() && (xml.isCDATA() || !xml.isWhitespace()))
                    m_texts.push_back(xml.text().toString());
                break;
            default:
                break;
            }
        }
        if (xml.hasError()) {
            error = QStringLiteral("%1 (line %2, column %3)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber());
            return false;
        }
        return true;
    }

    int root() const { return m_elements.empty() ? none : 0; }

    // The first child element of `parent` named `name` (any name when `name` is empty).
    int firstChild(int parent, const QString& name = QString()) const
    {
        if (parent == none)
            return none;
        int child = m_elements[size_t(parent)].firstChild;
        while (child != none && !name.isEmpty() && m_elements[size_t(child)].name != name)
            child = m_elements[size_t(child)].nextSibling;
        return child;
    }

    int nextSibling(int element) const { return m_elements[size_t(element)].nextSibling; }

    // The text of the first child named `name`; empty without one.
    QString childText(int parent, const QString& name) const
    {
        const int child = firstChild(parent, name);
        if (child == none)
            return QString();
        QString text;
        const Element& e = m_elements[size_t(child)];
        for (size_t i = e.textBegin; i < e.textEnd; ++i)
            text += m_texts[i];
        return text;
    }

private:
    struct Element {
        QString name;
        int firstChild;
        int nextSibling;
        size_t textBegin; // the texts inside the element: m_texts[textBegin, textEnd)
        size_t textEnd;
    };
    std::vector<Element> m_elements;
    std::vector<QString> m_texts;
};

} // namespace

DrugSummary ParseOnlineDrugGet01(const QByteArray& answer, const QString& selfInstCd)
{
    DrugSummary summary;
    InstitutionRecordReader reader;
    reader.read(answer, [&](const InstitutionRecord& r) {
        if (r.month.isEmpty() || r.name.isEmpty())
            return;
        if (isOwnClinicCode(r.code, selfInstCd) || isPharmacyCode(r.code))
            return;
        addUnlessPresent(summary.FInstMonthMap, r.name + QLatin1Char('|') + r.month);
    });
    summary.FMonthList = reader.months;
    summary.FBirthDate = reader.birthDate;
    summary.FDrug01HasMonth = !summary.FMonthList.isEmpty();
    summary.logLine = QStringLiteral("DrugGet01 months: ") + joinedMonths(summary.FMonthList);
    return summary;
}

DrugDetail ParseOnlineDrugGet02(const QByteArray& answer, const QString& month)
{
    DrugDetail detail;
    ElementTree tree;
    QString error;
    if (!tree.read(answer, error)) {
        detail.logLine = QStringLiteral("ParseOnlineDrugGet02 Error: ") + error;
        return detail;
    }
    const int monthInf = tree.firstChild(tree.firstChild(tree.root(), QStringLiteral("onlinedruggetres")),
                                         QStringLiteral("MeTrMonthInf"));
    if (monthInf == ElementTree::none)
        return detail;
    const QString yearMonth = month.mid(0, 4) + month.mid(5, 2);
    for (int group = tree.firstChild(monthInf); group != ElementTree::none; group = tree.nextSibling(group)) {
        const int days =
            tree.firstChild(tree.firstChild(group, QStringLiteral("DiDateInfs")), QStringLiteral("DiDateInf"));
        if (days == ElementTree::none)
            continue;
        for (int day = tree.firstChild(days); day != ElementTree::none; day = tree.nextSibling(day)) {
            TPrescription p;
            p.InstitutionCd = tree.childText(day, kPrescriberCode);
            p.InstitutionName = tree.childText(day, kPrescriberName);
            if (isBlank(p.InstitutionCd)) {
                p.InstitutionCd = tree.childText(day, kDispenserCode);
                p.InstitutionName = tree.childText(day, kDispenserName);
            }
            p.PrescDate = yearMonth + tree.childText(day, QStringLiteral("DiDay"));
            const int drugs =
                tree.firstChild(tree.firstChild(day, QStringLiteral("DrugInfs")), QStringLiteral("DrugInf"));
            for (int drug = tree.firstChild(drugs); drug != ElementTree::none; drug = tree.nextSibling(drug)) {
                TDrugItem item;
                item.SryName = tree.childText(drug, QStringLiteral("DrugN"));
                item.Suryo = tree.childText(drug, QStringLiteral("Qua1"));
                item.Tani = tree.childText(drug, QStringLiteral("Unit"));
                if (!readWholeNumber(tree.childText(drug, QStringLiteral("Times")), &item.Kai))
                    item.Kai = 0;
                item.SryKbn = tree.childText(drug, QStringLiteral("MeTrIdCl"));
                item.IngreN = tree.childText(drug, QStringLiteral("IngreN"));
                item.DrugC = tree.childText(drug, QStringLiteral("DrugC"));
                p.Drugs.append(item);
            }
            detail.prescriptions.append(p);
        }
    }
    return detail;
}

MedInfo ParseOnlineMedGet(const QByteArray& answer, const QString& selfInstCd, const QStringList& known)
{
    MedInfo info;
    QStringList all = known;
    InstitutionRecordReader reader;
    reader.read(answer, [&](const InstitutionRecord& r) {
        if (r.month.isEmpty() || r.code.isEmpty() || r.name.isEmpty())
            return;
        if (isPharmacyCode(r.code) || isOwnClinicCode(r.code, selfInstCd))
            return;
        const QString entry = r.name + QLatin1Char('=') + r.month;
        if (addUnlessPresent(all, entry)) {
            info.added.append(entry);
            info.logLines.append(QStringLiteral("MedGet: ") + entry);
        }
    });
    return info;
}

bool DrugSummaryNamesAMonth(const QByteArray& answer)
{
    // An ASCII needle without a line break: a search of the whole UTF-8 text finds the same
    // lines as one line by line.
    return answer.contains("<MeTrMonth type=\"string\">");
}

bool MedicalInformationNamesAnotherInstitution(const QByteArray& answer, const QString& selfInstCd)
{
    static const QLatin1String reporter("<MeTrDiHCd type=\"string\">");
    const QString text = QString::fromUtf8(answer);
    bool other = false;
    forEachLine(QStringView(text), [&](QStringView line) {
        if (!line.contains(reporter))
            return true;
        const QString code = ExtractTagValue(line.toString(), kDispenserCode);
        // The clinic's own reports do not count, nor do a pharmacy's.
        other = !isOwnClinicCode(code, selfInstCd) && !isPharmacyCode(code);
        return !other;
    });
    return other;
}
