#pragma once

// What the fault tests and the soak share: their own reading of Modbus replies, so that what the
// window shows can be checked against the bytes that arrived without trusting the window's decoders.
// The CRC is the protocol library's, checked on its own against the standard check value.

#include "Controls.h"
#include "Crc16.h"
#include "HexBytes.h"
#include "WindowState.h"

#include <QByteArray>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::faults {

// Bytes given as hex ("64 03 00 00 00 05") with their CRC appended.
inline QByteArray WithCrc(const QByteArray& hex) {
    return test::RawWithCrc(hex);
}

// The command text of a frame as the sent-command box shows it: "64 03 00 00 00 05 8C 3C ".
inline QString CommandTextOf(const QByteArray& frame) {
    QString text;
    for (const char c : frame)
        text += QStringLiteral("%1 ").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

inline bool CrcRight(const QByteArray& bytes) {
    return HasValidCrc(test::SpanOf(bytes));
}

inline int Byte(const QByteArray& bytes, qsizetype i) {
    return static_cast<uint8_t>(bytes[i]);
}

// The received-data box's text (" 64 03 0A ...") as bytes; nothing when the text is not in that form.
inline std::optional<QByteArray> DumpBytes(const QString& dump) {
    if (dump.size() % 3 != 0)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype i = 0; i < dump.size(); i += 3) {
        if (dump[i] != QLatin1Char(' '))
            return std::nullopt;
        bool ok = false;
        const QString pair = dump.mid(i + 1, 2);
        const int value = pair.toInt(&ok, 16);
        if (!ok || pair != pair.toUpper())
            return std::nullopt;
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

inline QString Hundredths(int v) {
    const int a = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3").arg(v < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

inline int SignedRegister(int v) {
    return v > 32768 ? v - 65536 : v;
}

// A whole read reply (function 3 style) to the request frame sent: right CRC, same address and
// function code, byte count twice the registers asked for, and nothing more or less.
inline bool AnswersRead(const QByteArray& reply, const QByteArray& sent) {
    if (sent.size() != 8)
        return false;
    const int registers = Byte(sent, 4) * 256 + Byte(sent, 5);
    return reply.size() == 5 + 2 * registers && CrcRight(reply) && reply[0] == sent[0] &&
           reply[1] == sent[1] && Byte(reply, 2) == 2 * registers;
}

inline int Register(const QByteArray& reply, int k) {
    return Byte(reply, 3 + 2 * k) * 256 + Byte(reply, 4 + 2 * k);
}

// What a measurement box k shows for register k of a measurement reply.
inline QString MeasurementText(const QByteArray& reply, int k) {
    const int v = Register(reply, k);
    switch (k) {
    case 2:
        return QString::number(v);
    case 4:
        return Hundredths(SignedRegister(v));
    default:
        return Hundredths(v);
    }
}

// What a parameter box of row r shows for register value v.
inline QString ParameterText(int row, int v) {
    return QString::number(row == 23 ? SignedRegister(v) : v);
}

inline QByteArray SentBytes(const WindowState& state) {
    const RequestFrame frame = state.SentRequest ? state.SentRequest->request : RequestFrame{};
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// Watches every box that a reply can fill. Each time one of them changes, the reply that changed it
// is in the received-data box (the dump is written before the boxes): that reply must be a whole,
// right answer to the request last sent, and the new text must be what that reply says for this box.
// Anything else is recorded as a violation.
class BoxWatch : public QObject {
public:
    BoxWatch(Controls& controls, const WindowState& state) : controls_(controls), state_(state) {
        for (int k = 0; k < static_cast<int>(controls.txtValue.size()); ++k)
            connect(controls.txtValue[k], &QLineEdit::textChanged, this,
                    [this, k](const QString& text) { measurementChanged(k, text); });
        for (int r = 1; r < static_cast<int>(controls.txtsetValue.size()); ++r)
            connect(controls.txtsetValue[r], &QLineEdit::textChanged, this,
                    [this, r](const QString& text) { parameterChanged(r, text); });
    }

    QStringList violations;
    int measurementChanges = 0;
    int parameterChanges = 0;

private:
    std::optional<QByteArray> currentReply() { return DumpBytes(controls_.txtState->toPlainText()); }

    void measurementChanged(int k, const QString& text) {
        ++measurementChanges;
        const auto reply = currentReply();
        const QByteArray sent = SentBytes(state_);
        const QString where = QStringLiteral("txtValue(%1) = \"%2\" after dump \"%3\"")
                                  .arg(k)
                                  .arg(text, controls_.txtState->toPlainText());
        if (!state_.SentRequest || state_.ReplyKind != ReplyBlock || state_.StartReadId != 0) {
            violations << where + QStringLiteral(": no measurement query was waiting for a reply");
            return;
        }
        if (!reply || !AnswersRead(*reply, sent)) {
            violations << where + QStringLiteral(": that reply does not answer ") + QString(sent.toHex(' '));
            return;
        }
        if (k >= Byte(*reply, 2) / 2 || text != MeasurementText(*reply, k))
            violations << where + QStringLiteral(": the reply does not say so");
    }

    void parameterChanged(int row, const QString& text) {
        ++parameterChanges;
        const auto reply = currentReply();
        const QByteArray sent = SentBytes(state_);
        const QString where = QStringLiteral("txtsetValue(%1) = \"%2\" after dump \"%3\"")
                                  .arg(row)
                                  .arg(text, controls_.txtState->toPlainText());
        if (!state_.SentRequest || !reply || !AnswersRead(*reply, sent)) {
            violations << where + QStringLiteral(": that reply does not answer ") + QString(sent.toHex(' '));
            return;
        }
        std::optional<int> value;
        if (state_.ReplyKind == ReplySingle && state_.ReadRow == row)
            value = Register(*reply, 0);
        else if (state_.ReplyKind == ReplyBlock && row + 6 - state_.StartReadId >= 0 &&
                 row + 6 - state_.StartReadId < Byte(*reply, 2) / 2)
            value = Register(*reply, row + 6 - state_.StartReadId);
        if (!value) {
            violations << where + QStringLiteral(": the reply has no register for this row");
            return;
        }
        if (text != ParameterText(row, *value))
            violations << where + QStringLiteral(": the reply says %1").arg(ParameterText(row, *value));
    }

    Controls& controls_;
    const WindowState& state_;
};

} // namespace t7k5::faults
