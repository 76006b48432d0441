/*
 * Builds the English texts sent to the AI assistant about a patient. _buildRecord turns the
 * patient and the visits into a plain-text record, and the summary prompt and the chat instruction
 * each place such a record under their own instructions. The suggestion prompt instead gathers its
 * data from the draft of the visit being written. All three name the answer's language through
 * _promptLanguage, and missing or empty fields are left out rather than sent as bare labels.
 */
#include "services/ai/ai_json_writer.h"
#include "services/ai/ai_service.h"

#include <QLocale>

namespace services {

namespace {

const QString kLf = QStringLiteral("\n");

// Shortest text that reads back to the same number, a whole value keeping one decimal (37 -> "37.0").
QString realReading(double value)
{
    // The 'f' format never uses an exponent, so looking for a dot is enough to spot a whole value:
    // 36.6 stays "36.6" and 120 becomes "120.0".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Type other leaves the switch for the shared return, which also catches a value outside the enum.
// With no default case, a compiler that checks switches can report a newly added type.
QString itemLabel(models::VisitItemType type)
{
    switch (type) {
    case models::VisitItemType::note: return QStringLiteral("Note");
    case models::VisitItemType::medicine: return QStringLiteral("Medicine");
    case models::VisitItemType::test: return QStringLiteral("Test");
    case models::VisitItemType::sonar: return QStringLiteral("Sonar");
    case models::VisitItemType::xray: return QStringLiteral("X-ray");
    case models::VisitItemType::other: break;
    }
    return QStringLiteral("Other");
}

// The text an item contributes: its typed text, else its handwriting's text; trimmed.
QString itemText(const models::VisitItem& item)
{
    if (item.textContent && !item.textContent->isEmpty())
        return item.textContent->trimmed();
    if (item.drawingText && !item.drawingText->isEmpty())
        return item.drawingText->trimmed();
    // With neither text the answer is empty, and visitText then skips the item.
    return {};
}

// Writes the values on one line, as in "Allergies: Penicillin, Latex"; an empty list adds nothing,
// so no label stands without values.
void addListLine(QString& out, const QString& label, const QStringList& values)
{
    if (!values.isEmpty())
        out += label + values.join(QStringLiteral(", ")) + kLf;
}

// Gives one visit as a block that opens with a blank line, which keeps visits apart in the record.
// The heading uses this computer's local day, which can differ from the stored one: 22:30 UTC is
// already the next day at UTC+3.
QString visitText(const models::Visit& visit, const AiItemsByVisit& items)
{
    QString out = kLf + QStringLiteral("— Visit ") + visit.date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
                  + kLf;
    const auto addField = [&out](const QString& label, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            out += label + *value + kLf;
    };
    addField(QStringLiteral("  Diagnosis: "), visit.diagnosis);
    addField(QStringLiteral("  Prescription: "), visit.prescription);
    addField(QStringLiteral("  Notes: "), visit.generalNotes);
    if (visit.vitalSigns) {
        const QString vitals = AiService::_vitalsText(*visit.vitalSigns);
        if (!vitals.isEmpty())
            out += QStringLiteral("  Vitals: ") + vitals + kLf;
    }
    // A visit absent from the map keeps its heading and fields and simply gets no item lines.
    const auto found = items.constFind(visit.id);
    if (found != items.constEnd()) {
        for (const models::VisitItem& item : *found) {
            const QString text = itemText(item);
            if (!text.isEmpty())
                out += QStringLiteral("  ") + itemLabel(item.type) + QStringLiteral(": ") + text + kLf;
        }
    }
    return out;
}

} // namespace

// The match is exact, so every other code, an empty one included, asks for English.
QString AiService::_promptLanguage(const QString& languageCode)
{
    if (languageCode == QLatin1String("ar"))
        return QStringLiteral("Arabic");
    if (languageCode == QLatin1String("ku"))
        return QStringLiteral("Kurmanji Kurdish (Badini dialect), written in the Arabic script");
    return QStringLiteral("English");
}

// Joins the readings that are present into one line. When nothing is recorded the result is empty,
// which callers test before writing their label.
QString AiService::_vitalsText(const models::VitalSigns& v)
{
    QStringList parts;
    // A pressure needs both halves; a systolic value alone is left out.
    if (v.bloodPressureSystolic && v.bloodPressureDiastolic)
        parts << QStringLiteral("BP %1/%2").arg(*v.bloodPressureSystolic).arg(*v.bloodPressureDiastolic);
    if (v.temperature)
        parts << QStringLiteral("Temp ") + realReading(*v.temperature) + QStringLiteral("°C");
    if (v.pulse)
        parts << QStringLiteral("Pulse %1").arg(*v.pulse);
    // The last percent sign has no digit after it, so arg() leaves it in the text: 98 gives "SpO2
    // 98%".
    if (v.spO2)
        parts << QStringLiteral("SpO2 %1%").arg(*v.spO2);
    if (v.bloodSugar)
        parts << QStringLiteral("Glucose ") + realReading(*v.bloodSugar);
    if (v.respiratoryRate)
        parts << QStringLiteral("RR %1").arg(*v.respiratoryRate);
    if (v.weight)
        parts << QStringLiteral("Weight ") + realReading(*v.weight) + QStringLiteral("kg");
    if (v.height)
        parts << QStringLiteral("Height ") + realReading(*v.height) + QStringLiteral("cm");
    // The height is in centimetres, and the test above zero keeps the division valid. For 70 kg
    // and 175 cm: 1.75 * 1.75 = 3.0625, and 70 / 3.0625 gives "BMI 22.9".
    if (v.weight && v.height && *v.height > 0) {
        const double metres = *v.height / 100.0;
        parts << QStringLiteral("BMI ") + QString::number(*v.weight / (metres * metres), 'f', 1);
    }
    QStringList flags;
    for (auto it = v.checklistItems.cbegin(); it != v.checklistItems.cend(); ++it) {
        // Only ticked entries are named; an unticked one is not reported as absent.
        if (it.value())
            flags << v.checklistNameFor(it.key());
    }
    if (!flags.isEmpty())
        parts << QStringLiteral("Flags: ") + flags.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(", "));
}

// Expects the visits newest first: nothing here sorts them, yet the heading promises that order
// and the cut drops whatever comes last. visitBudget limits the visit blocks alone, not the
// patient's details above them or the closing note; a negative value means no limit.
QString AiService::_buildRecord(const models::Patient& patient, const QList<models::Visit>& visits,
                                const AiItemsByVisit& items, qsizetype visitBudget)
{
    QString out = QStringLiteral("Name: ") + patient.fullName + kLf;
    if (patient.dateOfBirth && !patient.dateOfBirth->isEmpty())
        out += QStringLiteral("Date of birth: ") + *patient.dateOfBirth + kLf;
    if (patient.gender)
        out += QStringLiteral("Gender: ") + *patient.gender + kLf;
    if (patient.bloodType)
        out += QStringLiteral("Blood type: ") + *patient.bloodType + kLf;
    addListLine(out, QStringLiteral("Allergies: "), patient.allergies);
    addListLine(out, QStringLiteral("Chronic conditions: "), patient.chronicConditions);
    addListLine(out, QStringLiteral("Active medications: "), patient.activeMedications);
    if (patient.notes && !patient.notes->isEmpty())
        out += QStringLiteral("General notes: ") + *patient.notes + kLf;
    out += kLf + QStringLiteral("VISITS (most recent first):") + kLf;

    qsizetype used = 0;
    qsizetype kept = 0;
    for (const models::Visit& visit : visits) {
        const QString text = visitText(visit, items);
        if (visitBudget >= 0) {
            // Measures the text as it will stand inside a JSON string, in UTF-8 bytes after
            // escaping, less the two quotes. A line break therefore counts as two bytes, and so
            // does an Arabic letter.
            const qsizetype size = AiJsonWriter::quoted(text).size() - 2;
            // Stops at the first visit that does not fit instead of trying smaller ones after it,
            // so the kept visits form an unbroken run from the newest. With a budget of 1000 and
            // sizes 400, 500 and 300, used goes to 400, then 900; 1200 is too much, so two are
            // kept and one is reported as left out.
            if (used + size > visitBudget)
                break;
            used += size;
        }
        out += text;
        ++kept;
    }
    // Tells the model that the history is incomplete, so the oldest visit shown is not taken for
    // the patient's first.
    if (kept < visits.size()) {
        out += kLf + QStringLiteral("(%1 older visits left out: the record is too long to send whole.)")
                         .arg(visits.size() - kept)
               + kLf;
    }
    return out;
}

QString AiService::_summaryPrompt(const QString& languageCode, const QString& record)
{
    // Empty entries turn into blank lines when joined. The join puts breaks only between entries,
    // so the one after the record is added by hand.
    const QStringList lines{
        QStringLiteral("You are a medical assistant helping a licensed physician review a patient file."),
        QStringLiteral("Write a SHORT summary (4–7 concise bullet points) of the patient's overall situation based "
                       "ONLY on the record below:"),
        QStringLiteral("- main complaints / reason for visits"),
        QStringLiteral("- key diagnoses"),
        QStringLiteral("- current / active medications"),
        QStringLiteral("- notable trends in vital signs or lab results"),
        QStringLiteral("- anything that needs follow-up"),
        QString(),
        QStringLiteral("Be factual and brief. Do NOT invent details that are not in the record."),
        QStringLiteral("IMPORTANT: Write your ENTIRE response in ") + _promptLanguage(languageCode)
            + QStringLiteral(". Use only this language."),
        QString(),
        QStringLiteral("PATIENT RECORD:"),
        record + kLf,
    };
    return lines.join(kLf);
}

// Collects the draft's data first and sets it below the instructions, which refer to it as the
// data below. The patient's allergies, conditions and medications precede the visit because the
// medication check weighs the new prescriptions against them.
QString AiService::_suggestionPrompt(const AiVisitDraft& draft)
{
    QString data = QStringLiteral("Patient: ") + draft.patientName + kLf;
    addListLine(data, QStringLiteral("Known allergies: "), draft.allergies);
    addListLine(data, QStringLiteral("Chronic conditions: "), draft.chronicConditions);
    addListLine(data, QStringLiteral("Ongoing medications: "), draft.activeMedications);
    // Written even when the draft is still empty, so that background details are never read as
    // part of the current visit.
    data += kLf + QStringLiteral("CURRENT VISIT (being written now):") + kLf;
    if (draft.vitals) {
        const QString vitals = _vitalsText(*draft.vitals);
        if (!vitals.isEmpty())
            data += QStringLiteral("Vitals: ") + vitals + kLf;
    }
    const QString summary = draft.summaryText.trimmed();
    if (!summary.isEmpty())
        data += QStringLiteral("Notes / what happened: ") + summary + kLf;
    // Lines keep the draft's order and their own labels; one holding only spaces is dropped.
    for (const auto& [label, text] : draft.lines) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            data += label + QStringLiteral(": ") + trimmed + kLf;
    }
    // The third section asks for tests not yet ordered, and this line is what tells the model
    // which ones already are.
    addListLine(data, QStringLiteral("Tests ordered in this visit: "), draft.labTests);

    const QStringList lines{
        QStringLiteral("You are a clinical decision-support assistant for a licensed physician who is CURRENTLY "
                       "writing this visit note. Review ONLY the current visit data below (together with the "
                       "patient's known allergies, chronic conditions and ongoing medications) and respond with "
                       "clearly numbered sections:"),
        QStringLiteral("1. Assessment — a brief read of the current situation / likely diagnosis from what is "
                       "written."),
        QStringLiteral("2. Medication check — review EVERY medicine the physician prescribed in this visit. If a "
                       "choice looks wrong, inappropriate, wrongly dosed, duplicated, interacting, or "
                       "contraindicated by the allergies / chronic conditions / ongoing medications, say so "
                       "clearly and explain why. If they look appropriate, say so briefly."),
        QStringLiteral("3. Missing tests — name any important lab / imaging / investigation the situation warrants "
                       "that the physician has NOT ordered in this visit."),
        QStringLiteral("4. Other notes — red flags or follow-up worth adding."),
        QString(),
        QStringLiteral("Base everything ONLY on the data below; do not invent findings. These are suggestions to "
                       "SUPPORT, not replace, the physician's judgement; they must verify before acting."),
        QStringLiteral("Write the entire answer in ") + _promptLanguage(draft.languageCode) + QStringLiteral("."),
        QString(),
        data,
    };
    return lines.join(kLf);
}

// Holds the standing instruction and the record only; no chat message is added here. Unlike the
// summary prompt, it allows general medical knowledge while still forbidding invented facts about
// the patient.
QString AiService::_chatInstruction(const QString& languageCode, const QString& record)
{
    const QStringList lines{
        QStringLiteral("You are a clinical decision-support assistant chatting with a licensed physician about ONE "
                       "patient."),
        QStringLiteral("Use the patient record below to answer the physician's questions. You may apply general "
                       "medical knowledge, but do NOT invent patient-specific facts that are not in the record. Be "
                       "concise, practical and clinically useful. When you give treatment or medication advice, "
                       "briefly remind the physician to verify before acting."),
        QStringLiteral("Always reply in ") + _promptLanguage(languageCode) + QStringLiteral("."),
        QString(),
        QStringLiteral("PATIENT RECORD:"),
        record,
    };
    return lines.join(kLf);
}

} // namespace services
