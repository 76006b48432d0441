#pragma once
// The clinic the layout audit opens its screens on: realistic data that stretches a layout (long Arabic
// and Kurdish names, 10-character file numbers, amounts of 7 digits, a blood group, several doctors), the
// interface language of the case being audited, and a plain window of the case's size for dialogs to open
// over.

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

namespace cloud {
class CloudApp;
}

namespace uiaudit {

class AuditClinic {
public:
    AuditClinic();
    ~AuditClinic();

    // A fresh embedded project with its data, the administrator signed in.
    void open();
    void close();

    // The interface language, theme and text scale every screen built next uses.
    void useLanguage(const QString& code, double textScale = 1.0);
    // The edition every screen built next belongs to, in that edition's default palette (the medical one's
    // again when the clinic closes).
    void useEdition(bool dental);
    QString language() const { return locale->languageCode(); }
    const l10n::AppStrings& strings() const { return locale->strings(); }

    // A plain window of the case's size: dialogs open over it.
    QWidget* host() const { return m_host; }
    void setHostSize(const QSize& size);

    cloud::CloudApp* app = nullptr;
    cloud::Database db;
    std::unique_ptr<l10n::LocaleProvider> locale;
    models::AppUser admin;
    models::AppUser doctor;
    QList<models::Patient> patients;      // the first is the one with the longest name and the blood group
    QList<models::QueueEntry> entries;    // today's queue, in position order
    QList<models::Treatment> treatments;  // procedures of the first patient

    // Texts of the realistic kind.
    static constexpr double kBigAmount = 1250000;
    static QString longName();    // a long Arabic name
    static QString longKurdish(); // a long Kurdish name

private:
    void seed();
    QPointer<QWidget> m_host;
    double m_textScale = 1.0;
    QString m_paletteId; // the palette AppColors were last given here
};

} // namespace uiaudit
