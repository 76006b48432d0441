#pragma once

#include "models/app_user.h"
#include "models/lab_test.h"
#include "platform/cloud/live_stream.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace l10n {
class AppStrings;
}
namespace widgets {
class LazyCardColumn;
class TextField;
} // namespace widgets

namespace screens::record {

// The patient's lab orders as the live list sends them, newest first.
class LabTestsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setTests(QList<models::LabTest> tests);
    const models::LabTest& testAt(int row) const { return m_tests.at(row); }
    QList<models::LabTest> tests() const { return m_tests; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<models::LabTest> m_tests;
};

// The lab tab's body: the orders of the live list as cards, made only for the orders on or near the screen;
// the buttons ask the record to act.
class LabTestsTab : public QWidget {
    Q_OBJECT
public:
    enum class State { waiting, failed, empty, listed };

    LabTestsTab(const l10n::AppStrings& strings, bool isDoctor, QWidget* parent = nullptr);

    // Follows a new live list, dropping the previous one.
    void follow(const cloud::LiveStream<QList<models::LabTest>>& stream);

    State state() const { return m_state; }
    LabTestsModel* model() const { return m_model; }
    // The card of an order while it is on or near the screen, else none.
    QWidget* cardAt(int row) const;
    widgets::LazyCardColumn* cards() const { return m_list; }

signals:
    void updateResultRequested(const models::LabTest& test);
    void imagesRequested(const models::LabTest& test);
    void uploadRequested(const models::LabTest& test);

private:
    void showState();
    QWidget* buildCard(const models::LabTest& test, QWidget* parent);

    const l10n::AppStrings& m_strings;
    bool m_isDoctor;
    State m_state = State::waiting;
    std::unique_ptr<cloud::Subscription> m_subscription;
    LabTestsModel* m_model;
    QStackedLayout* m_body;
    QWidget* m_waiting;
    QWidget* m_failed;
    QWidget* m_empty;
    widgets::LazyCardColumn* m_list;
};

// The doctor's result form of one order.
class LabResultDialog : public QDialog {
    Q_OBJECT
public:
    LabResultDialog(const models::LabTest& test, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    widgets::TextField* resultField() const { return m_result; }
    widgets::TextField* rangeField() const { return m_range; }
    QCheckBox* abnormalSwitch() const { return m_abnormal; }
    QCheckBox* completedSwitch() const { return m_completed; }
    QPushButton* saveButton() const { return m_save; }

private:
    widgets::TextField* m_result;
    widgets::TextField* m_range;
    QCheckBox* m_abnormal;
    QCheckBox* m_completed;
    QPushButton* m_save;
};

} // namespace screens::record
