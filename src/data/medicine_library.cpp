/*
 * Turns medicines with their dosage forms into a flat list of suggestion lines. A library starts
 * with the lines made from the built-in entries, and load swaps in those parsed from the asset if
 * they are usable. Both sources join name and form with the same separator, so their lines look
 * alike.
 */
#include "data/medicine_library.h"

#include "models/record_mapping.h"

#include <QFile>
#include <QSet>

namespace data {

namespace medicine_library_detail {
const QString kJoin = QStringLiteral(" \u2014 ");
} // namespace medicine_library_detail

// An entry with two forms gives three lines: the bare name, then one line per form, in order.
QStringList medicineLines(const QList<MedicineEntry>& entries)
{
    QStringList lines;
    for (const MedicineEntry& entry : entries) {
        lines << entry.name;
        for (const QString& form : entry.forms)
            lines << entry.name + medicine_library_detail::kJoin + form;
    }
    return lines;
}

const QStringList& kMedicineOptions()
{
    static const QStringList options = medicineLines(builtInMedicines());
    return options;
}

MedicineLibrary& MedicineLibrary::instance()
{
    static MedicineLibrary library;
    return library;
}

MedicineLibrary::MedicineLibrary(QString assetPath)
    : m_assetPath(std::move(assetPath))
    , m_options(kMedicineOptions())
{
}

// A wrong type in an element, its name or its forms rejects the whole text, while a blank name
// only skips that entry. Missing or null forms are accepted.
std::optional<QStringList> MedicineLibrary::linesFromAsset(const QByteArray& json)
{
    const std::optional<cloud::Value> decoded = models::fromJsonText(QString::fromUtf8(json));
    if (!decoded || !decoded->isArray())
        return std::nullopt;
    QStringList lines;
    QSet<QString> taken;
    const auto add = [&lines, &taken](const QString& line) {
        // Duplicates are found regardless of case, and the first spelling is kept.
        const QString key = line.toLower();
        if (taken.contains(key))
            return;
        taken.insert(key);
        lines << line;
    };
    for (const cloud::Value& element : decoded->toList()) {
        if (!element.isMap())
            return std::nullopt;
        const cloud::ValueMap entry = element.toMap();
        const cloud::Value name = entry.value(QStringLiteral("name"));
        if (!name.isString())
            return std::nullopt;
        const cloud::Value forms = entry.value(QStringLiteral("forms"));
        if (entry.contains(QStringLiteral("forms")) && !forms.isArray() && !forms.isNull())
            return std::nullopt;
        const QString trimmed = name.toString().trimmed();
        if (trimmed.isEmpty())
            continue;
        add(trimmed);
        for (const cloud::Value& form : forms.toList())
            add(trimmed + medicine_library_detail::kJoin + models::textForm(form));
    }
    return lines;
}

QCoro::Task<void> MedicineLibrary::load()
{
    if (m_loadStarted)
        co_return;
    // Set before the file is opened, so a failed read is not tried again.
    m_loadStarted = true;
    QFile asset(m_assetPath);
    if (!asset.open(QIODevice::ReadOnly))
        co_return;
    const std::optional<QStringList> lines = linesFromAsset(asset.readAll());
    if (lines && !lines->isEmpty())
        m_options = *lines;
}

} // namespace data
