#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace data {

// One built-in medicine and its dosage forms, in order.
struct MedicineEntry {
    QString name;
    QStringList forms;
};

const QList<MedicineEntry>& builtInMedicines();

// The ready-made medicine lines the medicine paper's suggestion field offers: each name alone and joined
// to each of its forms by " — ".
QStringList medicineLines(const QList<MedicineEntry>& entries);
// Built once from builtInMedicines(): 510 lines.
const QStringList& kMedicineOptions();

// The window's medicines list: the built-in lines until a shipped list ("assets/medicines.json", an array
// of {name, forms}) is read once per run; an unusable list leaves the current one, silently.
class MedicineLibrary {
public:
    static MedicineLibrary& instance();
    explicit MedicineLibrary(QString assetPath = QStringLiteral(":/assets/medicines.json"));

    QCoro::Task<void> load();
    const QStringList& options() const { return m_options; }

    // The lines of an asset's JSON text; nothing when the text is unusable as a whole.
    static std::optional<QStringList> linesFromAsset(const QByteArray& json);

private:
    QString m_assetPath;
    QStringList m_options;
    bool m_loadStarted = false;
};

} // namespace data
