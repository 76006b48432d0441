#pragma once

#include <QDialog>
#include <QPointer>

namespace widgets {

// Runs a dialog made on the heap modally and answers read(dialog) once it has closed, or an empty answer
// when the dialog was destroyed while open (the window it belongs to closed under it). A dialog on the stack
// would be deleted twice in that case.
template <class Dialog, class Read>
auto execOwnedDialog(Dialog* dialog, Read read) -> decltype(read(dialog))
{
    const QPointer<Dialog> guard(dialog);
    dialog->exec();
    if (!guard)
        return {};
    auto answer = read(dialog);
    delete dialog;
    return answer;
}

// The same for a dialog whose only answer is accepted or not: false when it was closed any other way or destroyed.
inline bool ownedDialogAccepted(QDialog* dialog)
{
    return execOwnedDialog(dialog, [](QDialog* d) { return d->result() == QDialog::Accepted; });
}

} // namespace widgets
