#pragma once

#include "l10n/app_strings_keys.h"
#include "l10n/language.h"

#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

namespace l10n {

// The catalogue of one interface language: one member function per named text (generated from the text
// tables), the texts with arguments, the layout direction and the short weekday names. A catalogue holds no
// state besides its texts; one object per language is made once and shared (LocaleProvider::supportedLocales).
// Reading a text copies a QString that points at the compiled-in table, so it never allocates.
class AppStrings {
public:
    explicit AppStrings(Language language);
    virtual ~AppStrings();
    AppStrings(const AppStrings&) = delete;
    AppStrings& operator=(const AppStrings&) = delete;

    Language languageId() const { return m_language; }
    Qt::LayoutDirection direction() const { return m_direction; }
    // Seven names, Monday first: weekday d (1 = Monday .. 7 = Sunday) is element d - 1.
    QStringList weekdayNamesShort() const { return m_weekdays; }

    // Any text by key; for a text with arguments, its template as the table holds it.
    QString text(TextKey key) const { return m_texts[static_cast<size_t>(key)]; }

#include "l10n/app_strings_accessors.inc"

private:
    Language m_language;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    QStringList m_weekdays;
    std::vector<QString> m_texts;
};

class AppStringsEn final : public AppStrings {
public:
    AppStringsEn() : AppStrings(Language::En) {}
};

class AppStringsAr final : public AppStrings {
public:
    AppStringsAr() : AppStrings(Language::Ar) {}
};

class AppStringsCkb final : public AppStrings {
public:
    AppStringsCkb() : AppStrings(Language::Ckb) {}
};

class AppStringsKu final : public AppStrings {
public:
    AppStringsKu() : AppStrings(Language::Ku) {}
};

} // namespace l10n
