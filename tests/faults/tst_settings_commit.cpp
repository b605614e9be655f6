// A save whose last step fails: everything was written, but the file system refuses to put it in place
// as comm.set. The save must say that it failed, never "串口设置保存成功", and the old settings stay.
#include "Controls.h"
#include "DropDownList.h"
#include "FailingCommit.h"
#include "FormFixture.h"
#include "PortSelection.h"
#include "PtyPeer.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

class SettingsCommitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SetCommitsFail(false); }

    void failedCommit_data() {
        QTest::addColumn<QByteArray>("old"); // empty: no comm.set yet
        QTest::newRow("over an old comm.set") << QByteArray("1,4800\r\n");
        QTest::newRow("no comm.set yet") << QByteArray();
    }

    // The settings file's own save reports the failure and leaves nothing behind.
    void failedCommit() {
        QFETCH(QByteArray, old);
        QTemporaryDir dir;
        const QString path = dir.filePath("comm.set");
        if (!old.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        SetCommitsFail(true);
        const SaveResult result = WriteSettingsFile(path, {4, 19200});
        SetCommitsFail(false);

        QVERIFY(!result.ok);
        QVERIFY2(result.reason.startsWith(QDir::toNativeSeparators(path) + ": "), qPrintable(result.reason));
        QCOMPARE(ContentOf(path), old.isEmpty() ? QByteArray("(none)") : old);
        // No half-done save lies about in the folder.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left, old.isEmpty() ? QStringList{} : QStringList{"comm.set"});

        // With the file system well again, the same save goes through.
        QVERIFY(WriteSettingsFile(path, {4, 19200}).ok);
        QCOMPARE(ContentOf(path), QByteArray("4,19200\r\n"));
    }

    // "保存设置" says so, with the reason, and keeps the port open at the new rate.
    void saveButtonReportsTheFailedCommit() {
        FormFixture fx;
        PtyPeer peer;
        QVERIFY(fx.portMap.link(3, peer.slavePath()));
        const QString path = fx.form.settingsFilePath;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("1,4800\r\n");
        }
        fx.controls.Combo1->setCurrentIndex(2); // COM3
        fx.controls.Combo2->setCurrentIndex(3); // 19200
        SetCommitsFail(true);
        cmdCom_Click(fx.form);
        SetCommitsFail(false);

        QCOMPARE(fx.boxes.shown.size(), size_t(1));
        const MessageBox& box = fx.boxes.shown[0];
        QVERIFY2(box.text.startsWith(QStringLiteral("串口设置保存失败：") + QDir::toNativeSeparators(path)),
                 qPrintable(box.text));
        QCOMPARE(box.title, QString("系统提示"));
        QVERIFY(box.exclamation);
        QCOMPARE(ContentOf(path), QByteArray("1,4800\r\n"));
        QVERIFY(fx.port.PortOpen());
        QCOMPARE(fx.port.lineBaudRate(), 19200);
    }
};

QTEST_MAIN(SettingsCommitTest)
#include "tst_settings_commit.moc"
