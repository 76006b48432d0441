#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace widgets {

// After a dialog closes the keys go back to what opened it (the button pressed), not to whatever the page made
// or moved while the dialog was open. Made before the dialog runs, it gives the focus back when it ends, if what
// had it is still there to be seen and pressed.
class FocusReturn {
public:
    FocusReturn() : m_opener(QApplication::focusWidget()) {}
    ~FocusReturn()
    {
        if (m_opener && m_opener->isVisible() && m_opener->isEnabled())
            m_opener->setFocus(Qt::OtherFocusReason);
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    QPointer<QWidget> m_opener;
};

// Runs a dialog made on the heap modally and answers read(dialog) once it has closed, or an empty answer
// when the dialog was destroyed while open (the window it belongs to closed under it). A dialog on the stack
// would be deleted twice in that case.
template <class Dialog, class Read>
auto execOwnedDialog(Dialog* dialog, Read read) -> decltype(read(dialog))
{
    const QPointer<Dialog> guard(dialog);
    const FocusReturn focusReturn;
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
