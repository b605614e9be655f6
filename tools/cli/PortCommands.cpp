// ports, link and unlink: the port map and the system's serial devices.
#include "Context.h"
#include "ExitCodes.h"
#include "Limits.h"
#include "NetPort.h"
#include "PortNames.h"
#include "RowWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <map>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace t7k5::cli {

namespace {

// The order here is the order of the cells in the three row lists of RunPorts(); a column added or
// moved must be changed in each of them too.
std::vector<Column> PortColumns() {
    return {
        {"port", QStringLiteral("port"), false, 0},
        {"device", QStringLiteral("device"), false, 0},
        {"linked", QStringLiteral("linked"), false, 0},
        {"present", QStringLiteral("present"), false, 0},
        {"description", QStringLiteral("description"), false, 0},
        {"maker", QStringLiteral("maker"), false, 0},
        {"serial_number", QStringLiteral("serial number"), false, 0},
        {"usb_id", QStringLiteral("usb"), false, 0},
    };
}

// Keeps a missing text apart from a text of no characters, by handing the writer an empty field
// instead.
Field TextOrEmpty(const QString& text) {
    return text.isEmpty() ? Field::empty() : Field::of(text);
}

// Needs both numbers, as half an id names no device. Each is padded to four hex digits: vendor
// 0x1A with product 0x2B3C gives "001a:2b3c".
QString UsbId(const QSerialPortInfo& info) {
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return {};
    return QStringLiteral("%1:%2")
        .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

bool IsCharacterDevice(const QString& path) {
#if defined(Q_OS_UNIX)
    // stat() follows links, so a link that leads to a serial device passes, while a dangling one
    // fails.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
#else
    // Elsewhere the test is merely that something exists under that path.
    return QFileInfo::exists(path);
#endif
}

// Listing, linking and unlinking build the name here, so they agree on it: number 3 is "com3" in
// the port map folder, in lower case although messages say COM3.
QString LinkPath(const Context& context, int number) {
    return QDir(context.portMapDir).filePath(QStringLiteral("com%1").arg(number));
}

#if defined(Q_OS_UNIX)
// What is under a name, without following it.
enum class Entry { None, Link, Other };
// lstat() looks at the name itself, so a link whose device is unplugged is still a Link and can be
// replaced or removed. Any failure of lstat() reads as None, not just a missing name.
Entry EntryAt(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::None;
    return S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
}

// Reads errno, so it must be called before another system call can overwrite it.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
#endif

} // namespace

// Lists in two passes: first a row for each port number, from the port map, then a row for each
// system device that no number led to. The map of devices joins the two, keyed by the real path
// behind any links.
int RunPorts(const Invocation& invocation, const Context& context) {
    // The system's devices by where they are, so that a COMn linked to one shows what it is.
    std::map<QString, QSerialPortInfo> devices;
    // canonicalFilePath() is empty for a path that does not exist as a file; the plain location
    // serves as the key then. The lookup further down falls back the same way, and the two must
    // stay alike or linked devices would show up twice.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
        devices.emplace(canonical.isEmpty() ? info.systemLocation() : canonical, info);
    }
    const PortNames names(context.portMapDir);
    RowWriter writer(invocation.format, PortColumns(), context.out);
    // These two lines are for people reading the table; in the other formats they would stand
    // among the data.
    if (invocation.format == Format::Table)
        std::fputs(QStringLiteral("settings folder: %1\nport map: %2\n")
                       .arg(QDir::toNativeSeparators(context.settingsFolder),
                            QDir::toNativeSeparators(context.portMapDir))
                       .toUtf8()
                       .constData(),
                   context.out);
    std::map<QString, bool> linked;
    for (int n = FirstPortNumber; n <= LastPortNumber; ++n) {
        const QString network = names.networkLineFor(n);
        if (!network.isEmpty()) {
            // A line over the network: whether it is there is known only by connecting, which a
            // listing does not do.
            QString why;
            const auto port = ParseNetPort(network, why);
            // The kind goes into the description column. An entry that does not parse is still
            // listed, so the user can see it and relink it.
            const QString kind = !port ? QStringLiteral("not a network line")
                                 : port->kind == NetPort::Kind::ModbusTcp ? QStringLiteral("Modbus TCP")
                                                                          : QStringLiteral("RTU over TCP");
            writer.row({Field::of(QStringLiteral("COM%1").arg(n)), Field::of(network), Field::boolean(true),
                        Field::empty(), Field::of(kind), Field::empty(), Field::empty(), Field::empty()});
            continue;
        }
        const QString device = names.deviceFor(n);
        const QFileInfo link(LinkPath(context, n));
#if defined(Q_OS_WIN)
        const bool isLink = false;
#else
        const bool isLink = link.isSymLink();
#endif
        // For a link the stored target is shown, even when the device behind it is gone; otherwise
        // the device that the port map gives for the number.
        const QString shown = isLink ? link.symLinkTarget() : device;
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const auto info = devices.find(canonical.isEmpty() ? device : canonical);
        // Marks the device by its key in the map, so the second pass skips it. Several numbers may
        // lead to one device; each still gets its own row.
        if (info != devices.end())
            linked[info->first] = true;
        const bool known = info != devices.end();
        // A device that the system's list lacks is still present when its path is a character
        // device; its description cells then stay empty.
        writer.row({Field::of(QStringLiteral("COM%1").arg(n)), Field::of(shown), Field::boolean(isLink),
                    Field::boolean(known || IsCharacterDevice(device)),
                    known ? TextOrEmpty(info->second.description()) : Field::empty(),
                    known ? TextOrEmpty(info->second.manufacturer()) : Field::empty(),
                    known ? TextOrEmpty(info->second.serialNumber()) : Field::empty(),
                    known ? TextOrEmpty(UsbId(info->second)) : Field::empty()});
    }
    for (const auto& [location, info] : devices) {
        if (linked.count(location))
            continue;
        // The table says "(not linked)" in words; the other formats leave the port cell empty, so
        // that no reader takes the words for a port name.
        writer.row(
            {invocation.format == Format::Table ? Field::of(QStringLiteral("(not linked)")) : Field::empty(),
             Field::of(info.systemLocation()), Field::boolean(false), Field::boolean(true),
             TextOrEmpty(info.description()), TextOrEmpty(info.manufacturer()),
             TextOrEmpty(info.serialNumber()), TextOrEmpty(UsbId(info))});
    }
    writer.finish();
    return ExitDone;
}

#if defined(Q_OS_UNIX)
namespace {

// What a link is to hold: a serial device's absolute path, or a network line's name as its target text
// (a link names no file then, and is never followed). Empty, with the complaint made, when it can be
// neither.
QString LinkTarget(const Invocation& invocation, const Context& context) {
    // This test comes first, since the path code below would take a network line for a file name
    // in the current folder.
    if (IsNetPortText(invocation.linkDevice)) {
        QString why;
        const auto port = ParseNetPort(invocation.linkDevice, why);
        if (!port)
            Complain(context, why);
        return port ? port->text() : QString();
    }
    // A link's relative target is looked up from the link's own folder, not from where the command
    // was run, so the path is made absolute. Links within it are not resolved: a name under
    // /dev/serial/by-id is stored as that name and goes on following its adapter.
    const QString device = QFileInfo(invocation.linkDevice).absoluteFilePath();
    if (!QFileInfo::exists(device)) {
        Complain(context, QStringLiteral("%1: no such device").arg(device));
        return {};
    }
    if (!IsCharacterDevice(device)) {
        Complain(context, QStringLiteral("%1 is not a serial device").arg(device));
        return {};
    }
    return device;
}

} // namespace
#endif

// A target that will not do is a usage error and is found before anything is created; trouble with
// the folder or the link itself gives ExitSensor.
int RunLink(const Invocation& invocation, const Context& context) {
#if defined(Q_OS_UNIX)
    const QString device = LinkTarget(invocation, context);
    if (device.isEmpty())
        return ExitUsage;
    if (!QDir().mkpath(context.portMapDir)) {
        Complain(context, QStringLiteral("cannot make the port map folder %1").arg(context.portMapDir));
        return ExitSensor;
    }
    const QString link = LinkPath(context, invocation.linkNumber);
    const QByteArray linkName = QFile::encodeName(link);
    const QByteArray target = QFile::encodeName(device);
    switch (EntryAt(link)) {
    // A file or folder under that name may be the user's own, so it is not replaced.
    case Entry::Other:
        Complain(context, QStringLiteral("%1 exists and is not a link: left alone").arg(link));
        return ExitSensor;
    case Entry::None:
        // symlink() never replaces anything: should a name appear meanwhile, it fails.
        if (::symlink(target.constData(), linkName.constData()) != 0) {
            Complain(context, QStringLiteral("cannot link %1: %2").arg(link, SystemError()));
            return ExitSensor;
        }
        break;
    case Entry::Link: {
        // A new link beside the old one, renamed over it: the name points somewhere all the while, and
        // rename() replaces the link itself, never what it points at.
        const QByteArray fresh = linkName + ".new-" + QByteArray::number(static_cast<qint64>(::getpid()));
        ::unlink(fresh.constData());
        // When symlink() fails, rename() is not tried. The unlink before it clears a leftover of
        // the same name, over which symlink() would fail.
        if (::symlink(target.constData(), fresh.constData()) != 0 ||
            ::rename(fresh.constData(), linkName.constData()) != 0) {
            // The message is made before the clean-up below, whose own unlink could change errno.
            Complain(context, QStringLiteral("cannot link %1: %2").arg(link, SystemError()));
            ::unlink(fresh.constData());
            return ExitSensor;
        }
        break;
    }
    }
    std::fputs(QStringLiteral("COM%1 -> %2 (%3)\n")
                   .arg(invocation.linkNumber)
                   .arg(device, link)
                   .toUtf8()
                   .constData(),
               context.out);
    return ExitDone;
#else
    (void)invocation;
    Complain(context, QStringLiteral("link: COMn is the system's own port name here; there is no port map"));
    return ExitUsage;
#endif
}

// Removes the link alone; the device it leads to is not touched.
int RunUnlink(const Invocation& invocation, const Context& context) {
#if defined(Q_OS_UNIX)
    const QString link = LinkPath(context, invocation.linkNumber);
    switch (EntryAt(link)) {
    case Entry::None:
        // No link is what was asked for, so this is a success, and running the command twice does
        // no harm.
        std::fputs(QStringLiteral("COM%1 has no link\n").arg(invocation.linkNumber).toUtf8().constData(),
                   context.out);
        return ExitDone;
    case Entry::Other:
        Complain(context, QStringLiteral("%1 is not a link: left alone").arg(link));
        return ExitSensor;
    case Entry::Link:
        break;
    }
    // The old target must be read before the link is removed. The network line is asked for first,
    // because symLinkTarget() would turn its text into a file path.
    const QString network = PortNames(context.portMapDir).networkLineFor(invocation.linkNumber);
    const QString was = network.isEmpty() ? QFileInfo(link).symLinkTarget() : network;
    if (::unlink(QFile::encodeName(link).constData()) != 0) {
        Complain(context, QStringLiteral("cannot remove %1: %2").arg(link, SystemError()));
        return ExitSensor;
    }
    std::fputs(QStringLiteral("COM%1 unlinked (it led to %2)\n")
                   .arg(invocation.linkNumber)
                   .arg(was)
                   .toUtf8()
                   .constData(),
               context.out);
    return ExitDone;
#else
    (void)invocation;
    Complain(context,
             QStringLiteral("unlink: COMn is the system's own port name here; there is no port map"));
    return ExitUsage;
#endif
}

} // namespace t7k5::cli
