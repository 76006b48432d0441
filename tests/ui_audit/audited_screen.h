#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace uiaudit {

class AuditClinic;

struct AuditedScreen {
    enum Kind {
        window, // a window or page: shown at each size of auditCases() (audit_run.h)
        dialog, // opened over a window of each of those sizes, at its own size, then at its smallest
    };
    QString name;
    Kind kind;
    // Builds it on the clinic, in the clinic's current language; a dialog takes clinic.host() as its parent.
    // The audit owns what it answers.
    std::function<QWidget*(AuditClinic& clinic)> open;
    // What a person does once it shows (ticks a switch that opens more of the dialog); the audit looks after it.
    std::function<void(AuditClinic& clinic, QWidget* shown)> act = {};
    // The dental edition instead of the medical one.
    bool dental = false;
    // A small edit a person makes once it shows (a letter typed, a value set): the sideways strips that were
    // moved stay where they were over it.
    std::function<void(AuditClinic& clinic, QWidget* shown)> edit = {};
    // A window shown at these sizes in place of the cases of auditCases() (a window of its own that a clinic
    // sizes to its screen).
    QList<QSize> ownSizes = {};
};

// Every screen and dialog the audit opens (audited_screens.cpp).
const QList<AuditedScreen>& auditedScreens();

// A fault the audit knows of and lets pass: one that could not be fixed yet. Each names its case.
struct KnownFault {
    QString screen;
    QString size;   // "smallest", "1280x800", ...; empty: every size
    QString widget; // a part of the fault's widget description; empty: any widget
    QString why;
};
const QList<KnownFault>& knownFaults();

} // namespace uiaudit
