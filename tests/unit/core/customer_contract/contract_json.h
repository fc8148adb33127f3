#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

// A JSON text as the HTTP client hands answers over (numbers as qint64 or double).
inline QVariantMap json(const char *text)
{
    QJsonParseError error {};
    const auto document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s in %s", qPrintable(error.errorString()), text);
    return document.object().toVariantMap();
}
