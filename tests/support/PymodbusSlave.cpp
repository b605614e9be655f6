/*
 * Runs two child processes as a Modbus slave on a virtual serial line: socat makes a pair of
 * linked terminals, and a Python server answers on one of them. start() must bring them up in that
 * order, because the server is given a terminal that socat creates. It returns false with error_
 * set when a step fails; whatever already runs then stays up until stop() or the destructor ends
 * it.
 */
#include "PymodbusSlave.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace t7k5::test {

namespace {

const QString Python = QStringLiteral("/usr/bin/python3"); // Debian's, where Debian's pymodbus is

void End(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A process gets five seconds to end by itself before it is killed, so ending one can block
    // for up to eight seconds.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

std::optional<QString> PymodbusSlave::Missing() {
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty() || !QFileInfo::exists(Python))
        return QStringLiteral("socat or Debian's python3 is not installed");
    if (QProcess::execute(Python, {QStringLiteral("-c"), QStringLiteral("import pymodbus.server")}) != 0)
        return QStringLiteral("Debian's python3-pymodbus is not installed");
    return std::nullopt;
}

bool PymodbusSlave::start(const QString& portMapDir, int portNumber, int address, int baud,
                          std::optional<int> heldRow) {
    const QDir dir(portMapDir);
    master_ = dir.filePath(QStringLiteral("com%1").arg(portNumber));
    // The server's end beside it, under a name the port map does not read as a port.
    const QString peer = dir.filePath(QStringLiteral("pymodbus-peer-%1").arg(portNumber));
    socat_.start(
        QStandardPaths::findExecutable(QStringLiteral("socat")),
        {QStringLiteral("pty,raw,echo=0,link=") + master_, QStringLiteral("pty,raw,echo=0,link=") + peer});
    // A started socat has not necessarily made its links yet, so both must be seen before the
    // server is launched.
    if (!socat_.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return QFileInfo::exists(master_) && QFileInfo::exists(peer); }, 5000)) {
        error_ = QStringLiteral("socat made no pair: %1").arg(socat_.errorString());
        return false;
    }
    QStringList arguments{QStringLiteral(T7K5_PYMODBUS_RTU_SERVER), peer, QString::number(address),
                          QString::number(baud)};
    if (heldRow)
        arguments << QString::number(*heldRow);
    // Error output goes to the test's own, which leaves standard output for the ready message
    // alone.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(Python, arguments);
    if (!server_.waitForStarted(5000)) {
        error_ = QStringLiteral("pymodbus's server did not start: %1").arg(server_.errorString());
        return false;
    }
    QByteArray out;
    // The output is collected because the word may come in two reads. The 20 seconds count anew
    // for each read.
    while (!out.contains("ready") && server_.waitForReadyRead(20000))
        out += server_.readAllStandardOutput();
    if (!out.contains("ready")) {
        error_ = QStringLiteral("pymodbus's server did not say it serves");
        return false;
    }
    return true;
}

void PymodbusSlave::stop() {
    // The server ends first, while its terminal still exists.
    End(server_);
    End(socat_);
}

} // namespace t7k5::test
