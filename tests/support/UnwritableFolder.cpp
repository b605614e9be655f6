/*
 * Takes write permission from a folder in two steps and judges the outcome by asking the system,
 * not by the calls' results. The destructor and an early release() share one undo path, which runs
 * once.
 */
#include "UnwritableFolder.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace t7k5::test {

namespace {

bool Writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool Chattr(const QString& flag, const QString& path) {
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {flag, path});
    return chattr.waitForFinished(10'000) && chattr.exitStatus() == QProcess::NormalExit &&
           chattr.exitCode() == 0;
}

} // namespace

UnwritableFolder::UnwritableFolder(QString path) : path_(std::move(path)) {
    ::chmod(QFile::encodeName(path_).constData(), 0555);
    if (Writable(path_))
        immutable_ = Chattr(QStringLiteral("+i"), path_);
    ok_ = !Writable(path_);
}

void UnwritableFolder::release() {
    if (released_)
        return;
    released_ = true;
    // The flag goes first: while a folder is immutable, chmod fails even for root.
    if (immutable_)
        Chattr(QStringLiteral("-i"), path_);
    ::chmod(QFile::encodeName(path_).constData(), 0755);
}

UnwritableFolder::~UnwritableFolder() {
    release();
}

} // namespace t7k5::test
