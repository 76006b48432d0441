#pragma once

#include "branding/app_vertical.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

// One call of a directory function as the server received it.
struct FunctionCall {
    AppVertical edition = AppVertical::medical;
    QByteArray method;
    QString path;
    QUrlQuery query;
    QByteArray body;
    // This directory's address as the request reached it (for links when no public address is set).
    QString ownBase;
    // The address of the computer that sent the request, as the connection shows it.
    QString clientAddress;
};
