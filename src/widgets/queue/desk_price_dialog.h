#pragma once

#include <QDialog>
#include <optional>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class TextField;

// The desk's small price dialog: a subject line, one amount field and save, cancel and (when asked) a
// make-it-free button. Answers the amount, 0 for free, or nothing.
class DeskPriceDialog : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        QString subject;
        QString currency;
        double initial = 0;
        QString title; // empty: changePrice
        QString label; // empty: visitPrice
        bool allowFree = false;
    };

    DeskPriceDialog(const l10n::AppStrings& strings, const Inputs& inputs, QWidget* parent = nullptr);

    static std::optional<double> ask(QWidget* parent, const l10n::AppStrings& strings, const Inputs& inputs);
    // The typed amount as the one reader of typed numbers takes an amount; none when refused.
    static std::optional<double> parseAmount(const QString& text);

    TextField* field() const { return m_field; }
    QPushButton* freeButton() const { return m_free; }
    QPushButton* saveButton() const { return m_save; }
    std::optional<double> answer() const { return m_answer; }

private:
    void submit();

    const l10n::AppStrings& m_strings;
    QString m_label;
    TextField* m_field;
    QPushButton* m_free = nullptr;
    QPushButton* m_save;
    std::optional<double> m_answer;
};

} // namespace widgets
