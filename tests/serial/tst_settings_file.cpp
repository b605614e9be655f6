// comm.set: reading it at start-up, the line the save writes, and the save itself.
#include "SettingsFile.h"
#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace t7k5;

namespace {

// A failed open gives a marker text, so that a missing file cannot pass for an empty one in a
// comparison. The file is opened without text mode, which keeps CR and LF visible as they lie on
// disk.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// True when the file could be opened and the whole content was taken. Old content is cut off
// first, and the file is closed when the local QFile goes out of scope, so the caller can read it
// straight away.
bool putFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

#if defined(Q_OS_UNIX)
// Caps the size of files this process writes, so that a write fails after the file was created
// (root ignores read-only folders, but not this). SIGXFSZ is ignored meanwhile, so the write fails
// with an error instead of ending the process.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        // The signal is silenced before the limit is lowered; the other way round, a write in
        // between could end the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit capped = old_;
        // Only the soft limit goes down. The hard limit stays as it was, so a process without
        // privileges may raise the soft one again in the destructor.
        capped.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // Undone in reverse order: the limit is lifted first, so that SIGXFSZ is still ignored for as
    // long as the cap is in force.
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // To be checked before relying on the cap: if either system call failed, a write may go
    // through and the test would prove nothing.
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    // What std::signal returned, kept so that the destructor can install it again.
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};
#endif

} // namespace

// The tests that touch the disk each work in a temporary folder of their own, removed when the
// test returns. Parsing, formatting and the choice of place from given facts are tested on plain
// values, without files.
class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void formatsTheSavedLine_data();
    void formatsTheSavedLine();
    void readsBackWhatItFormats_data();
    void readsBackWhatItFormats();
    void readsAGoodFile();
    void readsOnlyTheStart();
    void unusableFilesReadAsZero_data();
    void unusableFilesReadAsZero();
    void readsNoFolder();
    void readsNoPipe();
    void writesTheLineExactly();
    void replacesTheWholeOldContent();
    void writeFailsWhenTheFolderIsMissing();
    void writeFailsWhenTheNameIsAFolder();
    void failedWriteLeavesTheOldFileWhole();
    void choosesThePlace_data();
    void choosesThePlace();
    void namesTheUserFolder_data();
    void namesTheUserFolder();
    void findsThePlaceOnThisMachine_data();
    void findsThePlaceOnThisMachine();
};

// The valid column is needed because 0 is a legal number: "0,0" parses and gives zeros, while an
// empty text gives no result at all. In rows that are not valid, port and rate are fillers and are
// not compared.
void SettingsFileTest::parses_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");

    QTest::newRow("as saved, CR LF") << QByteArray("4,19200\r\n") << true << 4 << 19200;
    QTest::newRow("LF only") << QByteArray("4,19200\n") << true << 4 << 19200;
    QTest::newRow("CR only") << QByteArray("4,19200\r") << true << 4 << 19200;
    QTest::newRow("no line end") << QByteArray("3,9600") << true << 3 << 9600;
    QTest::newRow("blanks around numbers") << QByteArray("  4 ,  19200  \r\n") << true << 4 << 19200;
    QTest::newRow("tabs around numbers") << QByteArray("\t4\t,\t19200\t\r\n") << true << 4 << 19200;
    // A line end may stand in for the comma between the two numbers.
    QTest::newRow("numbers on two lines CR LF") << QByteArray("4\r\n19200\r\n") << true << 4 << 19200;
    QTest::newRow("numbers on two lines LF") << QByteArray("12\n14400") << true << 12 << 14400;
    QTest::newRow("rate 0") << QByteArray("5,0\r\n") << true << 5 << 0;
    QTest::newRow("0,0") << QByteArray("0,0\r\n") << true << 0 << 0;
    // Parsing checks the form and the 16-bit range, not whether a port or a rate makes sense, so
    // negative numbers come through.
    QTest::newRow("negative port") << QByteArray("-3,9600\r\n") << true << -3 << 9600;
    QTest::newRow("negative rate") << QByteArray("4,-1\r\n") << true << 4 << -1;
    // The lowest and the highest value that 16 signed bits hold; one step further is refused in
    // the rows below.
    QTest::newRow("16-bit bounds") << QByteArray("-32768,32767\r\n") << true << -32768 << 32767;
    QTest::newRow("leading zeros") << QByteArray("004,09600\r\n") << true << 4 << 9600;
    // Once both numbers are read, the end of their line ends the reading, and what follows cannot
    // spoil the result.
    QTest::newRow("later lines not read") << QByteArray("4,19200\r\nnot read\r\n") << true << 4 << 19200;

    // From here on the rows are refused as a whole: there is no half result with a good port and a
    // missing rate.
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    QTest::newRow("line end only") << QByteArray("\r\n") << false << 0 << 0;
    QTest::newRow("blanks only") << QByteArray("   ") << false << 0 << 0;
    QTest::newRow("one number") << QByteArray("4") << false << 0 << 0;
    QTest::newRow("one number and line end") << QByteArray("4\r\n") << false << 0 << 0;
    QTest::newRow("one number and comma") << QByteArray("4,") << false << 0 << 0;
    // A line end replaces the comma but does not add to it. After "4," the second number is empty,
    // and the 19200 on the next line is not taken for it.
    QTest::newRow("comma then line end") << QByteArray("4,\r\n19200") << false << 0 << 0;
    QTest::newRow("port too big") << QByteArray("70000,9600\r\n") << false << 0 << 0;
    // One more than 32767. Cut down to 16 bits it would turn into -32768, so the check has to come
    // before the narrowing.
    QTest::newRow("port just too big") << QByteArray("32768,9600") << false << 0 << 0;
    QTest::newRow("port too small") << QByteArray("-32769,9600") << false << 0 << 0;
    // 38400 is above 32767, so the line is refused although its port is fine; wrapped to 16 bits
    // the rate would read as -27136.
    QTest::newRow("rate 38400 does not fit") << QByteArray("4,38400\r\n") << false << 0 << 0;
    // Too long even for 64 bits, so a parser that collects the digits in a wider integer has to
    // notice the overflow as well.
    QTest::newRow("huge number") << QByteArray("99999999999999999999999,1") << false << 0 << 0;
    QTest::newRow("words") << QByteArray("garbage") << false << 0 << 0;
    QTest::newRow("port as COM text") << QByteArray("COM4,9600\r\n") << false << 0 << 0;
    QTest::newRow("trailing letters") << QByteArray("4,9600abc\r\n") << false << 0 << 0;
    // More text on the same line is an error, unlike more lines after it.
    QTest::newRow("third number") << QByteArray("4,9600,5\r\n") << false << 0 << 0;
    QTest::newRow("semicolon") << QByteArray("4;9600") << false << 0 << 0;
    QTest::newRow("decimal point") << QByteArray("4.5,9600") << false << 0 << 0;
    QTest::newRow("two commas") << QByteArray("4,,9600") << false << 0 << 0;
    // A minus sign is accepted in front of a number, a plus sign is not.
    QTest::newRow("plus sign") << QByteArray("+4,9600") << false << 0 << 0;
    QTest::newRow("minus alone") << QByteArray("-,9600") << false << 0 << 0;
    QTest::newRow("blank inside number") << QByteArray("4 5,9600") << false << 0 << 0;
    // Leading blanks are skipped but a leading line end is not, so the numbers must begin on the
    // first line.
    QTest::newRow("blank line first") << QByteArray("\r\n4,9600\r\n") << false << 0 << 0;
    // The literal is split in two because a hexadecimal escape takes in all the hex digits that
    // follow: unsplit, the 4 would become part of the last escape.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "4,9600")
                                     << false << 0 << 0;
    // The length is given because QByteArray would otherwise stop at the NUL and hold just "4",
    // which an earlier row already covers. The seven bytes are the 4, the NUL, the comma and the
    // four digits of 9600.
    QTest::newRow("NUL bytes") << QByteArray("4\0,9600", 7) << false << 0 << 0;
}

void SettingsFileTest::parses() {
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QFETCH(int, rate);

    const std::optional<StoredSettings> parsed = ParseSettings(content);
    QCOMPARE(parsed.has_value(), valid);
    // The comparison above has returned already if the two differ, so a valid row means that
    // parsed holds a value and may be dereferenced.
    if (valid) {
        // The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(int(parsed->CommNum), port);
        QCOMPARE(int(parsed->CommRate), rate);
    }
}

// The saved form is fixed to the byte: port, comma, rate, CR LF, with no blanks and no leading
// zeros. The parser is looser than this and takes other forms too.
void SettingsFileTest::formatsTheSavedLine_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("COM4 at 19200") << 4 << 19200 << QByteArray("4,19200\r\n");
    QTest::newRow("COM3 at 9600") << 3 << 9600 << QByteArray("3,9600\r\n");
    QTest::newRow("COM16 at 4800") << 16 << 4800 << QByteArray("16,4800\r\n");
    QTest::newRow("zeros") << 0 << 0 << QByteArray("0,0\r\n");
    QTest::newRow("negative") << -3 << -9600 << QByteArray("-3,-9600\r\n");
}

void SettingsFileTest::formatsTheSavedLine() {
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(QByteArray, line);
    // Narrowing from int inside braces needs the explicit cast. The rows stay within 16 bits, so
    // the cast changes no value.
    QCOMPARE(FormatSettings({int16_t(port), int16_t(rate)}), line);
}

// The two ends of the range matter most. -32768 has no positive counterpart in 16 bits, so a
// parser that read the digits into 16 bits and then changed the sign would lose it.
void SettingsFileTest::readsBackWhatItFormats_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::newRow("COM1 at 14400") << 1 << 14400;
    QTest::newRow("COM16 at 19200") << 16 << 19200;
    QTest::newRow("lowest") << -32768 << -32768;
    QTest::newRow("highest") << 32767 << 32767;
}

void SettingsFileTest::readsBackWhatItFormats() {
    QFETCH(int, port);
    QFETCH(int, rate);
    const std::optional<StoredSettings> parsed =
        ParseSettings(FormatSettings({int16_t(port), int16_t(rate)}));
    // Must stand before the lines below, which dereference the result.
    QVERIFY(parsed.has_value());
    QCOMPARE(int(parsed->CommNum), port);
    QCOMPARE(int(parsed->CommRate), rate);
}

// The rate 0 is handed on as it was stored and not replaced by a default. The port, 5, shows that
// the zero came from the file and not from a failed read.
void SettingsFileTest::readsAGoodFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    QVERIFY(putFile(path, "5,0\r\n"));
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 5);
    QCOMPARE(int(read.CommRate), 0);
}

void SettingsFileTest::readsOnlyTheStart() {
    // A long tail after the line is not read, and does not stand in the way of the line.
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    QVERIFY(putFile(path, "7,14400\r\n" + QByteArray(100000, 'x')));
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 7);
    QCOMPARE(int(read.CommRate), 14400);
}

// The create column tells a missing file from an empty one, since content is empty in both rows.
void SettingsFileTest::unusableFilesReadAsZero_data() {
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("garbage") << true << QByteArray("\x01\x02garbage\xff\r\n");
    QTest::newRow("one number only") << true << QByteArray("4\r\n");
    QTest::newRow("numbers beyond 16 bits") << true << QByteArray("70000,9600\r\n");
    // 115200 does not fit into 16 bits, and the good port goes down with it: the result is 0 and
    // 0, not 4 and 0.
    QTest::newRow("rate beyond 16 bits") << true << QByteArray("4,115200\r\n");
}

void SettingsFileTest::unusableFilesReadAsZero() {
    QFETCH(bool, create);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    if (create)
        QVERIFY(putFile(path, content));
    // The result carries no error sign. An unusable file looks the same to the caller as one that
    // holds "0,0".
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 0);
    QCOMPARE(int(read.CommRate), 0);
}

void SettingsFileTest::readsNoFolder() {
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    QVERIFY(QDir(dir.path()).mkdir("comm.set"));
    // Good settings lie one level deeper, so that zeros can only mean that nothing inside the
    // folder was taken for comm.set.
    QVERIFY(putFile(path + "/inside", "4,9600\r\n"));
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 0);
    QCOMPARE(int(read.CommRate), 0);
}

void SettingsFileTest::readsNoPipe() {
#if defined(Q_OS_UNIX)
    // Nothing ever writes into this pipe: reading it would wait for ever.
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    // The mode lets the owner read and write, so it is not a missing permission that keeps the
    // pipe from being read. A regression here would show as a test that hangs, not as a failed
    // comparison.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 0);
    QCOMPARE(int(read.CommRate), 0);
#else
    // The slot is declared on all platforms, so it needs a body here too; the skip shows up in the
    // test report.
    QSKIP("named pipes are a POSIX matter");
#endif
}

// On success ok is set and reason stays empty. The nine bytes are the seven characters of
// "4,19200" plus CR and LF. Reading the file back ties the save to what the next start will see.
void SettingsFileTest::writesTheLineExactly() {
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    const SaveResult saved = WriteSettingsFile(path, {4, 19200});
    QVERIFY(saved.ok);
    QVERIFY(saved.reason.isEmpty());
    const QByteArray bytes = contentOf(path);
    QCOMPARE(bytes, QByteArray("4,19200\r\n"));
    QCOMPARE(bytes.size(), 9);
    const StoredSettings read = ReadSettingsFile(path);
    QCOMPARE(int(read.CommNum), 4);
    QCOMPARE(int(read.CommRate), 19200);
}

void SettingsFileTest::replacesTheWholeOldContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    // Longer than the new line on purpose: if the save wrote over the old bytes without cutting
    // the file, the tail of this text would remain after "3,9600".
    QVERIFY(putFile(path, "12,14400\r\nan older and much longer content\r\n"));
    QVERIFY(WriteSettingsFile(path, {3, 9600}).ok);
    QCOMPARE(contentOf(path), QByteArray("3,9600\r\n"));
}

// The save does not create the folder it is pointed at. It fails, and the reason names the full
// path in the platform's own separators, so the user can see which file was meant.
void SettingsFileTest::writeFailsWhenTheFolderIsMissing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("not-there/comm.set");
    const SaveResult saved = WriteSettingsFile(path, {4, 19200});
    QVERIFY(!saved.ok);
    QVERIFY(!saved.reason.isEmpty());
    QVERIFY2(saved.reason.contains(QDir::toNativeSeparators(path)), qPrintable(saved.reason));
    QVERIFY(!QFileInfo::exists(path));
}

void SettingsFileTest::writeFailsWhenTheNameIsAFolder() {
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    QVERIFY(QDir(dir.path()).mkdir("comm.set"));
    // Something inside the folder lets the test see that the failed save neither removed nor
    // emptied it.
    QVERIFY(putFile(path + "/inside", "kept"));
    const SaveResult saved = WriteSettingsFile(path, {4, 19200});
    QVERIFY(!saved.ok);
    QVERIFY(!saved.reason.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    // Read back after the failure, to show that the content survived and not just the name.
    QCOMPARE(contentOf(path + "/inside"), QByteArray("kept"));
    // No half-written file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"comm.set"});
}

void SettingsFileTest::failedWriteLeavesTheOldFileWhole() {
#if defined(Q_OS_UNIX)
    QTemporaryDir dir;
    const QString path = dir.filePath("comm.set");
    const QByteArray old = "12,14400\r\n";
    QVERIFY(putFile(path, old));
    // Declared outside the block so that the result outlives the cap. The checks wait until the
    // cap is gone because it holds for the whole process, a test log that goes to a file included.
    SaveResult saved;
    {
        // Four bytes may be written, the line has nine: the write fails half way.
        FileSizeCap cap(4);
        // Without a working cap the save would succeed, and the checks below would fail for the
        // wrong reason.
        QVERIFY(cap.ok());
        saved = WriteSettingsFile(path, {4, 19200});
    }
    QVERIFY(!saved.ok);
    QVERIFY2(saved.reason.contains(QDir::toNativeSeparators(path)), qPrintable(saved.reason));
    // The old ten bytes must still be there in full, so the new content may not go into comm.set
    // itself before it is complete.
    QCOMPARE(contentOf(path), old);
    // Hidden entries are listed too, since a leftover temporary file may have a name that starts
    // with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"comm.set"});
    // Once writing works again, the save goes through.
    QVERIFY(WriteSettingsFile(path, {4, 19200}).ok);
    QCOMPARE(contentOf(path), QByteArray("4,19200\r\n"));
#else
    QSKIP("the file size cap is a POSIX matter");
#endif
}

// Where comm.set lives, from the facts alone. "prog" stands for the program's folder, "user" for the
// user's configuration folder that the environment names, "" for comm.set beside the program.
void SettingsFileTest::choosesThePlace_data() {
    // Two answers are wanted from each row, and they can differ: the folder a save goes to, and
    // the file that start-up reads. The last column says whether the save folder is the user's
    // own.
    QTest::addColumn<bool>("writable");     // the program's folder can be written
    QTest::addColumn<bool>("beside");       // comm.set exists beside the program
    QTest::addColumn<bool>("inUserFolder"); // comm.set exists in the user's folder
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("folder");    // where the save writes
    QTest::addColumn<QString>("startPath"); // what start-up reads
    QTest::addColumn<bool>("userFolder");

    // The same folder that choosesThePlace() puts into the facts; change both together.
    const QString prog = "/opt/t7k5";
    const QString user = "/home/ann/.config/t7k5";
    QTest::newRow("writable program folder") << true << false << false << false << ""
                                             << "/home/ann"
                                             << "" << prog << prog + "/comm.set" << false;
    QTest::newRow("writable program folder, comm.set beside it") << true << true << false << false << ""
                                                                 << "/home/ann"
                                                                 << "" << prog << prog + "/comm.set" << false;
    // A portable copy keeps its own settings even when the user has saved some elsewhere.
    QTest::newRow("writable program folder, comm.set in the user's folder too")
        << true << true << true << false << ""
        << "/home/ann"
        << "" << prog << prog + "/comm.set" << false;
    // The start path names a file that does not exist yet. That is no error: reading a missing
    // file gives zeros.
    QTest::newRow("read-only folder, none anywhere") << false << false << false << false << ""
                                                     << "/home/ann"
                                                     << "" << user << user + "/comm.set" << true;
    // The one case where reading and writing part: the settings that came with the program are
    // read at the start, but a save goes to the user's folder. userFolder follows the save.
    QTest::newRow("read-only folder, existing comm.set beside the program")
        << false << true << false << false << ""
        << "/home/ann"
        << "" << user << prog + "/comm.set" << true;
    // Once the user has saved, theirs is read: a save must not be undone by the next start.
    QTest::newRow("read-only folder, comm.set beside it and the user's own")
        << false << true << true << false << ""
        << "/home/ann"
        << "" << user << user + "/comm.set" << true;
    QTest::newRow("read-only folder, only the user's own") << false << false << true << false << ""
                                                           << "/home/ann"
                                                           << "" << user << user + "/comm.set" << true;
    // HOME is set as well, but XDG_CONFIG_HOME wins, and t7k5 is added directly, with no ".config"
    // in between.
    QTest::newRow("read-only folder, XDG_CONFIG_HOME set") << false << false << false << false << "/srv/cfg"
                                                           << "/home/ann"
                                                           << ""
                                                           << "/srv/cfg/t7k5"
                                                           << "/srv/cfg/t7k5/comm.set" << true;
    // Nowhere else to go: the program's folder, where the save then says why it fails.
    QTest::newRow("read-only folder, no user folder known") << false << true << false << false << ""
                                                            << ""
                                                            << "" << prog << prog + "/comm.set" << false;
    // The two POSIX variables are filled in to show that they have no effect here. The backslashes
    // of APPDATA come out as forward slashes.
    QTest::newRow("Windows, installed") << false << false << false << true << "/ignored"
                                        << "/ignored"
                                        << "C:\\Users\\ann\\AppData\\Roaming"
                                        << "C:/Users/ann/AppData/Roaming/t7k5"
                                        << "C:/Users/ann/AppData/Roaming/t7k5/comm.set" << true;
    // A program folder that can be written wins even though APPDATA names a place for the user.
    QTest::newRow("Windows, portable")
        << true << false << false << true << ""
        << ""
        << "C:\\Users\\ann\\AppData\\Roaming" << prog << prog + "/comm.set" << false;
    // HOME does not step in for a missing APPDATA, so there is no user folder and the program's
    // folder is left, as on POSIX with no variable set.
    QTest::newRow("Windows, installed, no APPDATA") << false << false << false << true << ""
                                                    << "/home/ann"
                                                    << "" << prog << prog + "/comm.set" << false;
}

void SettingsFileTest::choosesThePlace() {
    QFETCH(bool, writable);
    QFETCH(bool, beside);
    QFETCH(bool, inUserFolder);
    QFETCH(bool, windows);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, appData);
    QFETCH(QString, folder);
    QFETCH(QString, startPath);
    QFETCH(bool, userFolder);
    // All that the choice depends on is passed in this structure, which lets the Windows rows run
    // on any platform and needs no real folders.
    SettingsPlaceFacts facts;
    facts.programDir = "/opt/t7k5";
    facts.programDirWritable = writable;
    facts.settingsBesideProgram = beside;
    facts.settingsInUserFolder = inUserFolder;
    facts.windows = windows;
    // The order is XDG_CONFIG_HOME, HOME, APPDATA. All three are strings, so the compiler would
    // not notice if two were swapped.
    facts.environment = {xdgConfigHome, home, appData};
    const SettingsPlace place = ChooseSettingsPlace(facts);
    QCOMPARE(place.folder, folder);
    QCOMPARE(place.startPath, startPath);
    QCOMPARE(place.userFolder, userFolder);
}

// An empty result means that the environment names no folder for the user. No row expects an
// error.
void SettingsFileTest::namesTheUserFolder_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("folder");
    QTest::newRow("XDG_CONFIG_HOME") << false << "/srv/cfg"
                                     << "/home/ann"
                                     << ""
                                     << "/srv/cfg/t7k5";
    // The slash already there is not doubled: "/srv/cfg/" and "/srv/cfg" lead to the same folder.
    QTest::newRow("XDG_CONFIG_HOME with a trailing slash") << false << "/srv/cfg/"
                                                           << ""
                                                           << ""
                                                           << "/srv/cfg/t7k5";
    // A relative path would depend on the working directory, so it is treated as if it were not
    // set, and HOME is used next.
    QTest::newRow("a relative XDG_CONFIG_HOME is passed over") << false << "cfg"
                                                               << "/home/ann"
                                                               << ""
                                                               << "/home/ann/.config/t7k5";
    QTest::newRow("HOME only") << false << ""
                               << "/home/ann"
                               << ""
                               << "/home/ann/.config/t7k5";
    // The windows flag decides which variables count, not which of them happen to be filled.
    QTest::newRow("APPDATA is not for POSIX") << false << ""
                                              << ""
                                              << "C:\\Users\\ann"
                                              << "";
    QTest::newRow("nothing") << false << ""
                             << ""
                             << ""
                             << "";
    QTest::newRow("Windows: APPDATA") << true << "/srv/cfg"
                                      << "/home/ann"
                                      << "D:\\Profiles\\ann\\Roaming"
                                      << "D:/Profiles/ann/Roaming/t7k5";
    // There is no second choice on Windows, even with both POSIX variables set.
    QTest::newRow("Windows: no APPDATA") << true << "/srv/cfg"
                                         << "/home/ann"
                                         << ""
                                         << "";
}

void SettingsFileTest::namesTheUserFolder() {
    QFETCH(bool, windows);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, appData);
    QFETCH(QString, folder);
    QCOMPARE(UserSettingsFolder({xdgConfigHome, home, appData}, windows), folder);
}

// The same choice with the facts taken from real folders and this process's environment.
void SettingsFileTest::findsThePlaceOnThisMachine_data() {
    QTest::addColumn<bool>("readOnly");     // the program's folder cannot be written
    QTest::addColumn<QByteArray>("beside"); // comm.set beside the program; empty: none
    QTest::addColumn<QByteArray>("mine");   // comm.set in the user's folder; empty: none
    QTest::addColumn<QString>("folder");    // "program" or "user"
    QTest::addColumn<QString>("startFrom"); // "program" or "user"
    // Both files exist here, which makes it the real-folder twin of the portable copy that keeps
    // its own settings. The contents differ between the two places but are not compared; the test
    // looks at paths.
    QTest::newRow("writable program folder")
        << false << QByteArray("1,4800\r\n") << QByteArray("2,9600\r\n") << "program"
        << "program";
    QTest::newRow("read-only folder, none anywhere") << true << QByteArray() << QByteArray() << "user"
                                                     << "user";
    // Here too the save and the start part: folder is the user's, while the start reads the file
    // beside the program.
    QTest::newRow("read-only folder, existing comm.set beside the program")
        << true << QByteArray("1,4800\r\n") << QByteArray() << "user"
        << "program";
    QTest::newRow("read-only folder, both")
        << true << QByteArray("1,4800\r\n") << QByteArray("2,9600\r\n") << "user"
        << "user";
}

void SettingsFileTest::findsThePlaceOnThisMachine() {
#if defined(Q_OS_UNIX)
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, beside);
    QFETCH(QByteArray, mine);
    QFETCH(QString, folder);
    QFETCH(QString, startFrom);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("bin");
    const QString config = dir.filePath("config");
    // XDG_CONFIG_HOME will name config, and the program adds its own folder below that, so this is
    // the path to expect.
    const QString user = config + "/t7k5";
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(user));
    // The files must be in place before the folder is locked further down, as nothing could be
    // created in it afterwards.
    if (!beside.isEmpty())
        QVERIFY(putFile(program + "/comm.set", beside));
    if (!mine.isEmpty())
        QVERIFY(putFile(user + "/comm.set", mine));
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Made for all rows and released at once where the folder should be writable. It is declared
    // after dir and so destroyed before it, which ends the lock before the temporary folder is
    // removed.
    test::UnwritableFolder locked(program);
    if (!readOnly)
        locked.release();
    else if (!locked.ok())
        QSKIP("this machine cannot make a folder that this user cannot write in");
    // The comparisons wait until after the second qputenv: a failing one returns at once and would
    // leave later tests with an XDG_CONFIG_HOME that points into a deleted folder.
    const SettingsPlace place = FindSettingsPlace(program);
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
    QCOMPARE(place.folder, folder == "user" ? user : program);
    // The start path is a full file name, while folder is just the folder; the rows hold the words
    // "user" and "program", since the real paths are known only at run time.
    QCOMPARE(place.startPath, (startFrom == "user" ? user : program) + "/comm.set");
    QCOMPARE(place.userFolder, folder == "user");
    // Finding the place writes nothing, not even in a folder that could be written.
    locked.release();
    // Hidden entries count as well, so a probe file left behind by the check for write access
    // would be seen. Where the row put no file there, the folder must be empty.
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             beside.isEmpty() ? QStringList{} : QStringList{"comm.set"});
#else
    QSKIP("the folders are made unwritable the POSIX way");
#endif
}

// As with the other tests of this kind, QCoreApplication is enough: nothing here opens a window.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settings_file.moc"
