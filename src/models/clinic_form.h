#pragma once
// A clinic's own form: a name and up to 30 sections of labelled fields, a table, a checklist or a free
// text. Filled-in answers are a flat map from answer keys ("s0f1", "s1r0c2", "s2o3", "s3t") to texts.
// Reading cleans strictly and never fails on bad content: bad entries are dropped or give nothing.

#include "platform/cloud/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace models {

enum class FormSectionKind { fields, table, checklist, text };

using FormAnswers = QMap<QString, QString>;

struct FormSection {
    FormSectionKind kind = FormSectionKind::text;
    QString title;
    QStringList fields;
    QStringList columns;
    QStringList rows; // blank labels inside the list stay
    QStringList options;
    bool multiple = false; // a checklist may have several options ticked

    // Nothing for a value that is not a map, an unknown kind, or a section that lacks what its kind needs.
    static std::optional<FormSection> fromMap(const cloud::Value& value);
    cloud::ValueMap toMap() const;

    QStringList renderLines(int sectionIndex, const FormAnswers& answers) const;
    QStringList tableRows() const; // the row labels, or one empty label when there are none

    static QString fieldKey(int section, int field);
    static QString cellKey(int section, int row, int column);
    static QString optionKey(int section, int option);
    static QString textKey(int section);
};

struct ClinicForm {
    QString id; // "form-" and a slug
    QString name;
    QList<FormSection> sections; // 1 to 30

    // Nothing for a value that is not a map, a blank name or no valid section; a "sections" value that is
    // present but not a list throws RecordTypeError.
    static std::optional<ClinicForm> fromMap(const cloud::Value& value);
    // Nothing for any JSON or mapping error.
    static std::optional<ClinicForm> fromJson(const QString& text);
    cloud::ValueMap toMap() const;
    QString toJson() const; // indented by two spaces: the format of exported form files

    static QString idFor(const QString& name);
    QString renderText(const FormAnswers& answers) const;
};

} // namespace models
