#pragma once

#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>

class QDialog;
class QWidget;

namespace widgets {

// A modal choice of one value among labelled options. It opens with the current option marked and the keys
// on it; the arrows, Home and End move the mark without choosing; Enter, Space or a click take the marked
// option. Answers the index taken, none when dismissed. objectName names the dialog (its list is
// "singleChoiceList").
std::optional<int> askSingleChoice(QWidget* parent, const QString& title, const QStringList& options, int current,
    Qt::LayoutDirection direction, const QString& objectName = {});

// The dialog itself, not yet shown, for callers (and tests) that run it their own way: accepted with the
// taken index in its "chosenIndex" property.
QDialog* makeSingleChoiceDialog(QWidget* parent, const QString& title, const QStringList& options, int current,
    Qt::LayoutDirection direction, const QString& objectName = {});

} // namespace widgets
