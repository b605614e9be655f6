#include "NetPortLine.h"

#include "ExitCodes.h"
#include "ModbusTcpLine.h"
#include "NetPort.h"
#include "RtuOverTcpLine.h"

namespace t7k5::cli {

namespace {

constexpr int ConnectTimeoutMs = 5000;

// A line over the network: a Modbus TCP device or gateway, or an RTU-over-TCP converter.
class NetworkPortLine : public PortLine {
public:
    explicit NetworkPortLine(const NetPort& port, int baud) : port_(port) {
        if (port.kind == NetPort::Kind::ModbusTcp)
            line_ = std::make_unique<ModbusTcpLine>(port.host, port.port);
        else
            line_ = std::make_unique<RtuOverTcpLine>(port.host, port.port, baud);
    }

    bool open() { return line_->open(ConnectTimeoutMs); }
    t7k5::Line& line() override { return *line_; }
    bool reopen() override { return open(); }
    // The rate of the serial line behind an RTU-over-TCP converter, for its silence; Modbus TCP has
    // none, and takes any.
    bool setRate(int rate) override {
        if (auto* rtu = dynamic_cast<RtuOverTcpLine*>(line_.get()))
            rtu->setFarBaud(rate);
        return true;
    }
    QString deviceName() const override { return port_.text(); }
    QString lastError() const override { return line_->lastError(); }

private:
    NetPort port_;
    std::unique_ptr<TcpLine> line_;
};

} // namespace

bool IsNetworkPort(const PortChoice& choice) {
    return IsNetPortText(choice.typed);
}

std::unique_ptr<PortLine> OpenNetworkPortLine(const PortChoice& choice, int& exitCode, QString& message) {
    const auto port = ParseNetPort(choice.typed, message);
    if (!port) {
        exitCode = ExitUsage;
        return nullptr;
    }
    auto line = std::make_unique<NetworkPortLine>(*port, choice.baud);
    if (!line->open()) {
        exitCode = ExitPort;
        message = QStringLiteral("cannot connect to %1: %2").arg(port->text(), line->lastError());
        return nullptr;
    }
    exitCode = ExitDone;
    return line;
}

} // namespace t7k5::cli
