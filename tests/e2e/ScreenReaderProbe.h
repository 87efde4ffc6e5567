#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <string>

// The AT-SPI probe (atspi_probe.py): the running client as a screen reader sees and works it, from
// outside the process.
namespace ScreenReaderProbe {

// Runs the probe with arguments in probe (its environment and user already set) and gives the JSON
// objects it reported, one per line; it is ended after two minutes.
QList<QJsonObject> Run(QProcess& probe, const QStringList& arguments);
// What the probe reported, for a failure's message.
std::string Dump(const QList<QJsonObject>& reported);

} // namespace ScreenReaderProbe
