#pragma once

#include "branding/app_vertical.h"
#include "directory_functions.h"
#include "directory_settings.h"
#include "http_answer.h"

#include <QObject>
#include <QString>

class HttpServer;
struct HttpRequest;

// The clinic directory of one edition per port: "/clinicConfig?code=", "/update.json" and "/download", and the
// directory functions (DirectoryFunctions), each port on its own HttpServer.
class DirectoryServer : public QObject {
    Q_OBJECT
public:
    explicit DirectoryServer(DirectorySettings settings, QObject* parent = nullptr);
    ~DirectoryServer() override;

    // Starts listening; false (with a message on stderr) when a port cannot be opened.
    bool start();
    quint16 port(AppVertical edition) const;

private:
    bool listen(AppVertical edition, int port);
    void routeFunctions(HttpServer& server, AppVertical edition);
    HttpAnswer clinicConfig(AppVertical edition, const QString& code) const;
    static HttpAnswer fileAnswer(const QString& path, const QByteArray& contentType);

    DirectorySettings m_settings;
    DirectoryFunctions m_functions;
    HttpServer* m_medical = nullptr;
    HttpServer* m_dental = nullptr;
};
