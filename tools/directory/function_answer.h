#pragma once

#include <QByteArray>

// What a directory function answers: a status with a short plain-text reason, or a page.
struct FunctionAnswer {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;

    static FunctionAnswer text(int status, const QByteArray& reason) { return {status, "text/plain; charset=utf-8", reason + "\n"}; }
    static FunctionAnswer page(int status, const QByteArray& html) { return {status, "text/html; charset=utf-8", html}; }
};
