#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The settings of the directory functions (staff passwords, password-reset mail), read from the same
// sources as the rest of the directory's settings.
struct FunctionSettings {
    // The data root the program on this computer runs with (its portable root); empty: the program's
    // default data location. The embedded clinics' project files are found below it.
    QString dataFolder;
    // The SMTP relay of the password-reset mail: "smtp://host:587" (STARTTLS required) or "smtps://host:465";
    // empty: no relay, reset requests fail with a clear answer. Plain SMTP is accepted only on loopback.
    QString smtpUrl;
    QString smtpUser;
    QString smtpPassword;
    QString mailFrom;
    // Base address of this directory as a person's browser reaches it, for the link in the reset mail;
    // empty: the address the request came in on.
    QString publicUrl;
    int resetLinkMinutes = 60;
    // The directory's own role on clinic database servers (checks identity tokens, sets passwords,
    // reads staff documents). Without its password, clinics on a server are answered 503.
    QString databaseServiceRole = QStringLiteral("orvane_directory");
    QString databaseServicePassword;

    bool hasRelay() const { return !smtpUrl.isEmpty(); }

    static QList<QCommandLineOption> options();
    // Points this process's application folders where the program keeps its clinics' embedded files.
    // Call once at start, before any clinic is opened.
    void applyDataFolder() const;
    // value(name, fallback) gives a setting by its long option name. nullopt, with a message on stderr,
    // for unusable settings.
    static std::optional<FunctionSettings> read(const std::function<QString(const QString&, const QString&)>& value);
};
