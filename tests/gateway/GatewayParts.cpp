/*
 * Runs a mosquitto broker, a mosquitto_sub subscriber and the gateway itself as child processes,
 * and lets a test wait for what they do. Broker picks its port when constructed; that port goes to
 * Subscriber::start and, through the configuration text, can go to the gateway. The waits poll
 * through WaitUntil, which turns the event loop so that QProcess can collect output. The
 * subscriber's messages come from its standard output, the gateway's log from a file.
 */
#include "GatewayParts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace t7k5::test {

namespace {

// A program a test starts ends when the test does, instead of serving on.
void DieWithParent(QProcess& process) {
#if defined(Q_OS_LINUX)
    // The modifier runs in the child between fork and exec, and the death signal survives the
    // exec. It covers a test that crashes before the destructors can stop their children.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    (void)process;
#endif
}

// Asks with SIGTERM first, so that the program can save its state, and kills only one that
// outlasts timeoutMs. It can thus block for up to timeoutMs plus 3 seconds.
void Terminate(QProcess& process, int timeoutMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

// Listening on port 0 makes the system choose a free port. The server closes when the function
// returns, which leaves the port to the caller; 0 means that listening failed.
quint16 FreePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// The test runs before the deadline is looked at, so a condition that already holds succeeds even
// with a timeout of 0, and one that comes true during the last pause still counts. A slow test can
// overrun timeoutMs, since the clock is read only between calls.
bool WaitUntil(const std::function<bool()>& test, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!test()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Chosen once here and not in start(), so that a broker stopped and started again comes back on
// the same port, where its clients look for it.
Broker::Broker() {
    port_ = FreePort();
}

// Writes the configuration anew at each start, so listenerOptions and anonymous must be set before
// the call.
bool Broker::start() {
    QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // Started as root, mosquitto would become the user "mosquitto", who cannot read the test's folders.
    const passwd* me = ::getpwuid(::getuid());
    conf.write(QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(me ? me->pw_name : "root")).toUtf8());
    // The port fills %1 first; the second arg() then fills %2, %3 and %4 in a single pass, so a
    // percent sign in the folder's path or the options is not taken for a placeholder. The options
    // stand right after the listener they belong to, and must end with a line end or they would
    // run into allow_anonymous.
    conf.write(
        QStringLiteral("listener %1 127.0.0.1\n"
                       "%3"
                       "allow_anonymous %4\n"
                       "persistence true\n"
                       "persistence_location %2/\n"
                       "log_dest file %2/mosquitto.log\n")
            .arg(port_)
            .arg(dir_.path(), listenerOptions, anonymous ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8());
    conf.close();
    DieWithParent(process_);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
    if (!process_.waitForStarted(5000))
        return false;
    // A broker that has exited, say over a bad option, ends the wait at once instead of using up
    // the 10 seconds; the state check after the wait turns that into false.
    return WaitUntil(
               [this] {
                   if (process_.state() != QProcess::Running)
                       return true;
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, port_);
                   return probe.waitForConnected(200);
               },
               10000) &&
           process_.state() == QProcess::Running;
}

void Broker::stop() {
    Terminate(process_, 5000);
}

// Takes only the last 2000 bytes of the log, where the reason for a failed start would stand.
QString Broker::errorText() const {
    QFile log(dir_.filePath(QStringLiteral("mosquitto.log")));
    const QString tail =
        log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    return QStringLiteral("mosquitto on port %1: %2 %3").arg(port_).arg(process_.errorString(), tail);
}

// The session belongs to the client id, so a start after stop() resumes it and receives what the
// broker kept. Messages already collected stay in the list as well.
bool Subscriber::start(quint16 port, const QString& topics) {
    DieWithParent(process_);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { take(); });
    // %r the retain flag, %t the topic, %p the payload: one line a message (the payloads hold no line ends).
    process_.start(QStringLiteral("mosquitto_sub"),
                   QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                               QString::number(port), QStringLiteral("-i"), clientId_, QStringLiteral("-c"),
                               QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), topics,
                               QStringLiteral("-t"), QStringLiteral("t7k5-test/probe"), QStringLiteral("-F"),
                               QStringLiteral("%r %t %p")} +
                       connectOptions);
    if (!process_.waitForStarted(5000))
        return false;
    // It is subscribed once a message of its own comes back.
    const QString probe = QStringLiteral("probe-%1").arg(clientId_);
    // A probe published before the subscription stands may be lost, so each try publishes another
    // and gives it 300 ms to return. The probe's topic is subscribed to by name, which makes this
    // work when topics is narrower than '#'. The probes stay in messages(), so a test that counts
    // everything must allow for them.
    return WaitUntil(
        [&] {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("-p"), QString::number(port), QStringLiteral("-t"),
                                          QStringLiteral("t7k5-test/probe"), QStringLiteral("-m"), probe} +
                                  connectOptions);
            return WaitUntil(
                [&] {
                    for (const Message& m : messages())
                        if (m.payload == probe.toUtf8())
                            return true;
                    return false;
                },
                300);
        },
        10000);
}

void Subscriber::stop() {
    Terminate(process_, 3000);
}

// Output arrives in arbitrary pieces: whole lines become messages and an unfinished one waits in
// partial_ for the rest. The line "1 a/b hi there" gives retained, topic "a/b" and payload "hi
// there": only the first two spaces separate, so a payload may hold spaces but a topic may not.
void Subscriber::take() {
    partial_ += process_.readAllStandardOutput();
    int end = 0;
    while ((end = partial_.indexOf('\n')) >= 0) {
        const QByteArray line = partial_.left(end);
        partial_.remove(0, end + 1);
        const int space1 = line.indexOf(' ');
        const int space2 = space1 < 0 ? -1 : line.indexOf(' ', space1 + 1);
        if (space1 < 0)
            continue;
        Message m;
        m.retained = line.left(space1) == "1";
        m.topic =
            QString::fromUtf8(space2 < 0 ? line.mid(space1 + 1) : line.mid(space1 + 1, space2 - space1 - 1));
        m.payload = space2 < 0 ? QByteArray() : line.mid(space2 + 1);
        messages_.append(m);
    }
}

// Returns the growing list itself, not a copy. Turning the event loop or calling this again while
// iterating over it can change the list underneath; on() gives a copy to keep.
const QList<Subscriber::Message>& Subscriber::messages() {
    take();
    return messages_;
}

QList<Subscriber::Message> Subscriber::on(const QString& topic) {
    QList<Message> out;
    for (const Message& m : messages())
        if (m.topic == topic)
            out.append(m);
    return out;
}

// Looks through the messages from the first one on, so one that came before the call satisfies it
// at once.
bool Subscriber::waitFor(const std::function<bool(const Message&)>& test, int timeoutMs) {
    return WaitUntil(
        [&] {
            for (const Message& m : messages())
                if (test(m))
                    return true;
            return false;
        },
        timeoutMs);
}

// The count is of the messages since the first start, not since this call: to wait for two more
// after three, ask for 5.
bool Subscriber::waitForCount(const QString& topic, int count, int timeoutMs) {
    return WaitUntil([&] { return on(topic).size() >= count; }, timeoutMs);
}

GatewayProcess::GatewayProcess() = default;

void GatewayProcess::writeConfig(const QString& text) {
    QFile file(configPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

bool GatewayProcess::start(const QString& configText, const QString& portMapDir) {
    writeConfig(configText);
#if defined(Q_OS_LINUX)
    // Ends with the test; and, when a test asks for them, runs under a descriptor limit (its unit's) and a
    // file size limit.
    const rlim_t descriptors = descriptorLimit_;
    const rlim_t fileSize = static_cast<rlim_t>(fileSizeLimit);
    // QProcess holds a single modifier, so this one repeats the death signal instead of calling
    // DieWithParent. The limits are captured by value because the code runs in the forked child,
    // where only simple system calls are fit to use. With the soft and hard limits equal, an
    // unprivileged gateway cannot raise them. The file size limit also covers the log that the
    // gateway writes as its standard error.
    process_.setChildProcessModifier([descriptors, fileSize] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (descriptors > 0) {
            const rlimit limit{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (fileSize > 0) {
            const rlimit limit{fileSize, fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
#else
    DieWithParent(process_);
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_PORTS_DIR"), portMapDir);
    // Its store in the test's own folder (the state folder when run by hand), never the user's.
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.path());
    env.remove(QStringLiteral("STATE_DIRECTORY"));
    process_.setProcessEnvironment(env);
    // Its log goes to a file, not a pipe: a test that waits without the event loop (a blocking connect)
    // would otherwise leave the pipe full, and a gateway that logs a line a refused client would stop on
    // its next line, refusing nobody and serving nobody.
    process_.setStandardErrorFile(logPath(), QIODevice::Append);
    process_.start(QStringLiteral(T7K5_GATEWAY_PATH), {QStringLiteral("--config"), configPath()});
    return process_.waitForStarted(5000);
}

// False also when the process had already ended before the call, so a gateway that died early is
// not taken for a clean stop. One that had to be killed gives false too.
bool GatewayProcess::stop(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning)
        return false;
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(3000);
        return false;
    }
    log();
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void GatewayProcess::hangUp() {
#if defined(Q_OS_UNIX)
    ::kill(static_cast<pid_t>(process_.processId()), SIGHUP);
#endif
}

// Reads the whole file each time. The file is opened for appending at each start, so it still
// holds the lines of earlier runs, and waitForLog can match one of those after a restart.
QString GatewayProcess::log() {
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool GatewayProcess::waitForLog(const QString& text, int timeoutMs) {
    return WaitUntil([&] { return log().contains(text); }, timeoutMs);
}

} // namespace t7k5::test
