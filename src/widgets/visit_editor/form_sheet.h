#pragma once
// A clinic form as a ruled sheet: every answer is a text under its answer key ("s0f1", "s1r0c2", "s2o3",
// "s3t"). The sheet owns no answers: it shows the ones it is given and reports each change.

#include "models/clinic_form.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QTextDocument;
class QTextEdit;
class QVBoxLayout;

namespace widgets {

class FormSheet : public QWidget {
    Q_OBJECT
public:
    FormSheet(models::ClinicForm form, models::FormAnswers values, bool expand, QWidget* parent = nullptr);

    // Another block's answers or another form in the same place: boxes already made take the new answers.
    void setAnswers(const models::ClinicForm& form, const models::FormAnswers& values);
    // The answers as the sheet holds them (tests).
    QString answer(const QString& key) const;
    QTextEdit* box(const QString& key) const { return m_boxes.value(key); }
    QWidget* optionCell(const QString& key) const { return m_optionCells.value(key); }
    bool hasRowLabelColumn(int section) const { return m_rowLabelColumns.contains(section); }

    static int boxHeight(int minLines);
    // Right to left when the first Arabic-script or basic Latin letter of the text is Arabic script.
    static Qt::LayoutDirection labelDirection(const QString& text);
    // Ticking a single-choice option first reports every other option of the section empty.
    void tick(int section, int option, bool ticked);

signals:
    void answerChanged(const QString& key, const QString& value);

private:
    void rebuild();
    QTextDocument* documentFor(const QString& key);
    QWidget* labelCell(const QString& text, bool semiBold);
    QWidget* answerBox(const QString& key, int minLines);
    QWidget* gridRow(const QList<std::pair<QWidget*, double>>& cells);
    void report(const QString& key, const QString& value);

    models::ClinicForm m_form;
    models::FormAnswers m_values;
    bool m_expand;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QHash<QString, QTextDocument*> m_documents; // one per key shown so far, for the sheet's life
    QHash<QString, QTextEdit*> m_boxes;
    QHash<QString, QWidget*> m_optionCells;
    QSet<int> m_rowLabelColumns;
    bool m_settingAnswers = false;
};

} // namespace widgets
