#pragma once

#include <QString>
#include <QTemporaryDir>

namespace t7k5::test {

// A port map folder of its own for one test: links comN to devices.
class PortMap {
public:
    PortMap() = default;
    const QString path() const { return dir_.path(); }
    // Links comN to device (replacing an older link). Returns false when the link cannot be made.
    bool link(int portNumber, const QString& device);
    // Makes comN a link whose target is the text of a network line's name (tcp://..., rtu+tcp://...),
    // as t7k5-cli link writes it.
    bool linkText(int portNumber, const QString& text);
    void unlink(int portNumber);

private:
    QTemporaryDir dir_;
};

} // namespace t7k5::test
