#pragma once

// A test's way of waiting for the session, which never waits itself: one exchange started, and the event
// loop run until it ends; and the sensor's requests on top, each giving the value its reply carries.
#include "ReplyValues.h"
#include "RequestFrames.h"
#include "Session.h"

#include <QEventLoop>
#include <QObject>

namespace t7k5::test {

inline Exchange ExchangeAndWait(Session& session, const RequestFrame& request) {
    Exchange result;
    result.request = request;
    if (session.busy())
        return result;
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&session, &Session::finished, &loop, [&](const Exchange& e) {
            result = e;
            done = true;
            loop.quit();
        });
    session.start(request);
    if (!done)
        loop.exec();
    QObject::disconnect(connection);
    return result;
}

template <typename T, typename Decode>
Answer<T> AskAndWait(Session& session, const RequestFrame& frame, Decode decode) {
    Answer<T> answer;
    answer.exchange = ExchangeAndWait(session, frame);
    answer.value = decode(answer.exchange);
    return answer;
}

// The five live values (function 3).
inline Answer<Measurement> ReadMeasurement(Session& session, uint8_t address) {
    return AskAndWait<Measurement>(
        session,
        MeasurementQueryFrame(address, ReadHoldingRegisters, FirstMeasurementRegister, MeasurementCount),
        MeasurementOf);
}

// All 25 parameter rows in one batch read.
inline Answer<std::vector<ParameterReading>> ReadParameters(Session& session, uint8_t address) {
    return AskAndWait<std::vector<ParameterReading>>(session, BatchReadFrame(address, ReadHoldingRegisters),
                                                     [](const Exchange& e) { return ParametersOf(e, 0); });
}

inline Answer<ParameterReading> ReadParameter(Session& session, uint8_t address, int row) {
    return AskAndWait<ParameterReading>(session, SingleReadFrame(address, ReadHoldingRegisters, row),
                                        [row](const Exchange& e) -> std::optional<ParameterReading> {
                                            const auto rows = ParametersOf(e, row);
                                            if (!rows || rows->empty())
                                                return std::nullopt;
                                            return rows->front();
                                        });
}

// A register value written into a row; the value is the one its echo confirms.
inline Answer<uint16_t> WriteParameter(Session& session, uint8_t address, int row, uint16_t value) {
    return AskAndWait<uint16_t>(session, ParameterWriteFrame(address, row, value),
                                [](const Exchange& e) -> std::optional<uint16_t> {
                                    if (!e.right())
                                        return std::nullopt;
                                    return FrameCountOrValue(e.request);
                                });
}

// The address query, which a single sensor on the line answers whatever its address.
inline Answer<uint8_t> QueryAddress(Session& session) {
    return AskAndWait<uint8_t>(session, AddressQueryFrame(), AddressOf);
}

// The sensor at address given the new address; the value is the new address its echo confirms.
inline Answer<uint8_t> ChangeAddress(Session& session, uint8_t address, uint8_t newAddress) {
    return AskAndWait<uint8_t>(session, AddressChangeFrame(address, newAddress), AddressOf);
}

} // namespace t7k5::test
