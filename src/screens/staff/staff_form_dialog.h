#pragma once

#include "widgets/form_dialog.h"

#include <QCoroTask>
#include <exception>
#include <functional>

namespace services {
class AuthService;
}

namespace screens {

// A staff screen form whose action is one call of the staff directory.
class StaffFormDialog : public widgets::FormDialog {
    Q_OBJECT
public:
    using FormDialog::FormDialog;

protected:
    using Call = std::function<QCoro::Task<void>(const services::AuthService& auth)>;
    // What a call threw; empty when it went through. (A task cannot answer an exception_ptr itself.)
    struct Failure {
        std::exception_ptr thrown;
    };

    // Makes the call with the dialog busy and accepts the dialog when it went through. Answers what the call
    // threw, with the dialog open again and what was typed kept, for the dialog to show; nothing when it went
    // through or when the dialog was closed meanwhile.
    QCoro::Task<Failure> callAndAccept(Call call);
};

} // namespace screens
