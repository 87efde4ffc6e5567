/*
 * Runs the Python AT-SPI probe script and collects each JSON object line of its standard output
 * into a list; Dump joins such a list into one compact JSON array for failure messages.
 */
#include "ScreenReaderProbe.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

namespace ScreenReaderProbe {

QList<QJsonObject> Run(QProcess& probe, const QStringList& arguments)
{
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(EXAMORA_ATSPI_PROBE)} + arguments);
    // A probe still running after two minutes is killed, and whatever it printed before that is
    // still parsed.
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished();
    }
    QList<QJsonObject> reported;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        // Lines that are not a JSON object, such as the empty piece after the last newline, are
        // skipped.
        if (const QJsonDocument document = QJsonDocument::fromJson(line); document.isObject()) {
            reported << document.object();
        }
    }
    return reported;
}

std::string Dump(const QList<QJsonObject>& reported)
{
    QJsonArray all;
    for (const QJsonObject& object : reported) {
        all.append(object);
    }
    return QJsonDocument(all).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace ScreenReaderProbe
