// The version label's captions, write rules and sizing, on this program and on fixture files.
#include "controls/verslab.h"

#include "VersionInfoFixture.h"

#include <QFont>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

using Resource = TVersionLabel::TVersionResources;

// What this program's own block says (the build embeds it).
const QString fileVersion = QStringLiteral(ZENTAVO_FILE_VERSION);
const QString productVersion = QStringLiteral(ZENTAVO_PRODUCT_VERSION);

// Serializes the example tree with FileVersion as its only string, so that two blocks differ in
// nothing but the version text. The refresh tests tell by that text which state of the file a
// label has read.
std::vector<std::byte> BlockWithFileVersion(const std::u16string& version) {
    return fixture::Serialize(fixture::ExampleTree({{u"FileVersion", version}}));
}

// Counts the openings of one file from outside, through the kernel's file events. Openings are
// watched with closings, as two equal events in a row would arrive as one.
class OpeningCounter {
public:
    // The file must exist by now, since inotify watches the file itself and not a future name.
    // IN_NONBLOCK is what lets openings() end: without it, the read on an empty queue would wait
    // for the next event.
    explicit OpeningCounter(const QString& path)
        : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(m_descriptor, QFile::encodeName(path).constData(),
                          IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpeningCounter() { close(m_descriptor); }
    // A copy would share the descriptor, and both destructors would close it.
    OpeningCounter(const OpeningCounter&) = delete;
    OpeningCounter& operator=(const OpeningCounter&) = delete;

    // inotify_init1 returns -1 when it fails, so any other descriptor means the inotify instance
    // exists.
    bool isWatching() const { return m_descriptor >= 0; }

    // Openings since the last call.
    int openings() {
        // Reading takes the events off the queue, so the count starts afresh with each call. The
        // loop ends at the first read that gives nothing: -1 once the queue is empty.
        int count = 0;
        // The kernel writes whole inotify_event records here, and they are read in place through a
        // cast pointer, so the buffer needs their alignment.
        alignas(inotify_event) char events[4096];
        for (ssize_t size; (size = read(m_descriptor, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // Closings arrive in the same stream and add 0; an open and its close together
                // count as 1.
                count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                // Records vary in length: a header, then `len` bytes of name. Stepping by the
                // header alone would go astray as soon as an event carried a name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_descriptor;
};

} // namespace

// Every test builds its own label, and the constructor already fills in the caption. A label made
// without a path reads the running test program, one made with a path reads that file. What the
// tests share is the temporary directory, so a file left by one test is still there for the next.
class VersionLabelTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;

    // Writes an ELF file holding `block` and returns its path. Calls without a name all use
    // "program", and some tests rely on this: a second call changes the file underneath a label
    // that already exists.
    QString WriteProgram(const std::vector<std::byte>& block, const QString& name = "program") {
        const QString path = m_directory.filePath(name);
        fixture::WriteVersionElf(path.toStdString(), block);
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before the other tests and runs none of them if it fails, so they can use
    // the directory unchecked.
    void initTestCase() { QVERIFY(m_directory.isValid()); }

    void showsTheProgramsOwnFileVersion() {
        TVersionLabel label;

        // The prefix is stored without a trailing space ("File Version:"); the space before the
        // value belongs to the caption.
        QCOMPARE(label.text(), "File Version: " + fileVersion);
        QCOMPARE(label.VersionResource(), TVersionLabel::vrFileVersion);
        QCOMPARE(label.VersionResourceKey(), QString("FileVersion"));
        QCOMPARE(label.InfoPrefix(), QString("File Version:"));
        QVERIFY(label.ShowInfoPrefix());
        QVERIFY(!label.wordWrap());
        QVERIFY(label.AutoSize());
    }

    void firstTranslationIsLookedUpAndKept() {
        TVersionLabel label;

        QCOMPARE(label.LangCharset(), QString("040704E4"));
    }

    void programsOwnBlockHasNoFlags() {
        TVersionLabel label;
        label.SetVersionResource(TVersionLabel::vrFlags);

        // With no flag set the value is empty rather than a message, and the space after the
        // prefix stays.
        QCOMPARE(label.text(), QString("Flags: "));
    }

    void programsOwnProductVersion() {
        TVersionLabel label;
        label.SetVersionResource(TVersionLabel::vrProductVersion);

        QCOMPARE(label.text(), "Product Version: " + productVersion);
    }

    // `contents` counts only where `exists` is true; the first row leaves the path without a file.
    void withoutVersionInformation_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("not an ELF file") << QByteArray("#!/bin/sh\n") << true;
        // The block itself is a good one but sits in .data, so a label that searched the file for
        // version data, instead of going by the section, would fail this row.
        const auto elf = fixture::ElfImage({{".data", fixture::ExampleBlock()}});
        QTest::newRow("ELF file without the section")
            << QByteArray(reinterpret_cast<const char*>(elf.data()), qsizetype(elf.size())) << true;
    }

    void withoutVersionInformation() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, exists);
        const QString path = m_directory.filePath("no-version");
        // The rows share one path, so a file from an earlier row must go before the "missing file"
        // row can mean what it says.
        QFile::remove(path);
        if (exists) {
            // The file object ends with this block, which flushes and closes it before the label
            // reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }

        TVersionLabel label(path);

        QCOMPARE(label.text(), QString("File Version: < No Data Available >"));
    }

    void withoutPrefixShowsTheValueAlone() {
        TVersionLabel label;
        label.SetShowInfoPrefix(false);

        QCOMPARE(label.text(), fileVersion);
    }

    void messagesAlsoStandAloneWithoutPrefix() {
        TVersionLabel label(m_directory.filePath("missing"));
        label.SetShowInfoPrefix(false);

        QCOMPARE(label.text(), QString("< No Data Available >"));
    }

    void flags_data() {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("caption");
        QTest::newRow("none") << quint32(0) << "Flags: ";
        QTest::newRow("debug and private")
            << quint32(FileFlagDebug | FileFlagPrivateBuild) << "Flags: Debug Build, Private Build";
        QTest::newRow("pre-release alone")
            << quint32(FileFlagPreRelease) << "Flags: Pre-Release Build";
        // 0x3F sets the six lowest bits. The names come in a fixed order, joined by a comma and a
        // space.
        QTest::newRow("all six") << quint32(0x3F)
                                 << "Flags: Debug Build, Pre-Release Build, Patched Build, "
                                    "Private Build, InfoInferred, Special Build";
        // 0xFFFFFFC0 is the complement of 0x3F: every bit but the six named ones, and the caption
        // is the same as for 0.
        QTest::newRow("only bits without a name") << quint32(0xFFFFFFC0) << "Flags: ";
    }

    void flags() {
        QFETCH(quint32, flags);
        QFETCH(QString, caption);
        TVersionLabel label(WriteProgram(fixture::ExampleBlock(flags)));

        label.SetVersionResource(TVersionLabel::vrFlags);

        QCOMPARE(label.text(), caption);
    }

    void flagsOfAnIncompleteRoot_data() {
        QTest::addColumn<int>("valueBytes");
        QTest::newRow("no value") << 0;
        QTest::newRow("one byte") << 1;
        // Too short to reach the flags word: there are none to show.
        QTest::newRow("cut before the flags") << 8;
    }

    // The fixed info starts with all six flags set and is then cut to `valueBytes`, so a label
    // that read flags from it regardless would show names. The flags word is at offset 28 of the
    // fixed info, and even the longest row keeps only 8 bytes.
    void flagsOfAnIncompleteRoot() {
        QFETCH(int, valueBytes);
        auto info = fixture::Bytes(fixture::ExampleFixedInfo(0x3F));
        info.resize(std::size_t(valueBytes));
        fixture::Node root = fixture::Binary(u"VS_VERSION_INFO", info);
        // The translation stays intact, which leaves the short root value as the only thing out of
        // order.
        root.children.push_back(fixture::Translation(0x0407, 0x04E4));
        TVersionLabel label(WriteProgram(fixture::Serialize(root)));

        label.SetVersionResource(TVersionLabel::vrFlags);

        QCOMPARE(label.text(), QString("Flags: "));
    }

    // The section is there but cannot be parsed, which must read differently from a file without
    // version data. The message also depends on the resource: a string needs the translation first
    // and fails there, while the flags report the version info.
    void brokenRootIsAnError() {
        // wLength 10 covers the header and a key that never ends.
        const std::vector<std::byte> block = {
            std::byte{10}, std::byte{0},   std::byte{0}, std::byte{0},   std::byte{0},
            std::byte{0},  std::byte{'V'}, std::byte{0}, std::byte{'S'}, std::byte{0}};
        TVersionLabel label(WriteProgram(block));
        QCOMPARE(label.text(), QString("File Version: < Error retrieving translation info >"));

        label.SetVersionResource(TVersionLabel::vrFlags);

        QCOMPARE(label.text(), QString("Flags: < Error retrieving version info >"));
    }

    // The file is written before the counter starts, so that writing it is not counted, and the
    // counter starts before the label, whose constructor does the first read.
    void eachRefreshReadsTheFileOnce() {
        const QString path = WriteProgram(BlockWithFileVersion(u"1.0.4.0"), "opened");
        OpeningCounter counter(path);
        QVERIFY(counter.isWatching());

        TVersionLabel label(path);
        QCOMPARE(label.text(), QString("File Version: 1.0.4.0"));
        QCOMPARE(counter.openings(), 1);

        // This write changes the stored value and so refreshes. The count is 1 again because the
        // refresh goes back to the file instead of using what was read before.
        label.SetShowInfoPrefix(false);
        QCOMPARE(label.text(), QString("1.0.4.0"));
        QCOMPARE(counter.openings(), 1);
    }

    // A key written directly becomes the prefix as it stands, without a colon. The program's block
    // has a string table but no such string in it, which gives a message of its own.
    void keyWrittenAloneIsAlsoThePrefix() {
        TVersionLabel label;

        label.SetVersionResourceKey("LegalTrademarks");

        QCOMPARE(label.InfoPrefix(), QString("LegalTrademarks"));
        QCOMPARE(label.text(), QString("LegalTrademarks < No Version Info >"));
    }

    // The lookup fails, yet the written value stays: it neither falls back to "-1" nor to the
    // translation in the file.
    void langCharsetNamingNoTableIsKept() {
        TVersionLabel label;

        label.SetLangCharset("040904B0");

        QCOMPARE(label.text(), QString("File Version: < Error retrieving version info >"));
        QCOMPARE(label.LangCharset(), QString("040904B0"));
    }

    // -1 stands for no VarFileInfo group at all; 0 and up give the length of the Translation
    // value.
    void missingTranslation_data() {
        QTest::addColumn<int>("translationBytes");
        QTest::newRow("no translation") << -1;
        QTest::newRow("empty translation") << 0;
        QTest::newRow("language without code page") << 2;
    }

    void missingTranslation() {
        QFETCH(int, translationBytes);
        fixture::Node root = fixture::ExampleTree({{u"FileVersion", u"1.0.4.0"}});
        // Takes off the translation, which this relies on being the last child of the example
        // tree.
        root.children.pop_back();
        if (translationBytes >= 0) {
            // A translation is a pair of 16-bit words, language and code page, so 2 bytes hold
            // only the first half.
            const std::vector<std::byte> value(std::size_t(translationBytes), std::byte{4});
            root.children.push_back(
                fixture::Group(u"VarFileInfo", {fixture::Binary(u"Translation", value)}));
        }

        TVersionLabel label(WriteProgram(fixture::Serialize(root)));

        QCOMPARE(label.text(), QString("File Version: < Error retrieving translation info >"));
        // "-1" means that no translation has been found, so a later refresh can look again.
        QCOMPARE(label.LangCharset(), QString("-1"));
    }

    // Writing "-1" discards the translation found earlier. The file now names 0x0409 and 0x04B0,
    // which become "040904B0", four hex digits each; had the old "040704E4" been kept, no table
    // would match.
    void minusOneLooksTheTranslationUpAgain() {
        const QString path = WriteProgram(BlockWithFileVersion(u"1.0.4.0"));
        TVersionLabel label(path);
        QCOMPARE(label.LangCharset(), QString("040704E4"));
        fixture::Node english = fixture::Root(
            fixture::ExampleFixedInfo(),
            {fixture::Group(
                 u"StringFileInfo",
                 {fixture::Group(u"040904B0", {fixture::Text(u"FileVersion", u"2.0.0.0")})}),
             fixture::Translation(0x0409, 0x04B0)});
        // Same default name, so this replaces the very file the label reads.
        WriteProgram(fixture::Serialize(english));

        label.SetLangCharset("-1");

        QCOMPARE(label.LangCharset(), QString("040904B0"));
        QCOMPARE(label.text(), QString("File Version: 2.0.0.0"));
    }

    void everyResourceShowsItsRow_data() {
        QTest::addColumn<Resource>("resource");
        QTest::addColumn<QString>("caption");
        QTest::newRow("vrCompanyName")
            << TVersionLabel::vrCompanyName << "Company Name: Zentavo Messtechnik";
        QTest::newRow("vrFileDescription")
            << TVersionLabel::vrFileDescription << "File Description: Testpanel";
        QTest::newRow("vrFileVersion") << TVersionLabel::vrFileVersion << "File Version: 1.0.4.0";
        QTest::newRow("vrInternalName")
            << TVersionLabel::vrInternalName << "Internal Name: ZentavoTest";
        QTest::newRow("vrLegalCopyright")
            << TVersionLabel::vrLegalCopyright << "Legal Copyright: (c) Zentavo";
        QTest::newRow("vrOriginalFilename")
            << TVersionLabel::vrOriginalFilename << "Original Filename: ZentavoTest.exe";
        QTest::newRow("vrProductName") << TVersionLabel::vrProductName << "Product Name: Zentavo";
        QTest::newRow("vrProductVersion")
            << TVersionLabel::vrProductVersion << "Product Version: 1.0.0.0";
        QTest::newRow("vrComments") << TVersionLabel::vrComments << "Comments: Prüfstand";
        QTest::newRow("vrFlags") << TVersionLabel::vrFlags << "Flags: Special Build";
    }

    // The block holds every string at once, so a resource wired to the wrong key would show
    // another row's text. The flags caption comes from FileFlagSpecialBuild, passed beside the
    // strings.
    void everyResourceShowsItsRow() {
        QFETCH(Resource, resource);
        QFETCH(QString, caption);
        // "Flags" as a string value must never be shown: vrFlags reads the file flags.
        const auto block =
            fixture::Serialize(fixture::ExampleTree({{u"CompanyName", u"Zentavo Messtechnik"},
                                                     {u"FileDescription", u"Testpanel"},
                                                     {u"FileVersion", u"1.0.4.0"},
                                                     {u"InternalName", u"ZentavoTest"},
                                                     {u"LegalCopyright", u"(c) Zentavo"},
                                                     {u"OriginalFilename", u"ZentavoTest.exe"},
                                                     {u"ProductName", u"Zentavo"},
                                                     {u"ProductVersion", u"1.0.0.0"},
                                                     {u"Comments", u"Prüfstand"},
                                                     {u"Flags", u"not a flag"}},
                                                    FileFlagSpecialBuild));
        TVersionLabel label(WriteProgram(block));

        label.SetVersionResource(resource);

        QCOMPARE(label.VersionResource(), resource);
        QCOMPARE(label.text(), caption);
    }

    void writesOfTheStoredValueDoNotRefresh() {
        const QString path = WriteProgram(BlockWithFileVersion(u"1.0.4.0"));
        TVersionLabel label(path);
        // A new text in the file: only a refresh shows it.
        WriteProgram(BlockWithFileVersion(u"2.0.0.0"));

        // Each write repeats what the label already holds. The VersionResourceKey entry would also
        // show up through the prefix: if it were not skipped, "File Version:" would turn into
        // "FileVersion".
        const std::vector<std::pair<const char*, std::function<void()>>> sameValueWrites = {
            {"InfoPrefix", [&] { label.SetInfoPrefix("File Version:"); }},
            {"ShowInfoPrefix", [&] { label.SetShowInfoPrefix(true); }},
            {"LangCharset", [&] { label.SetLangCharset("040704E4"); }},
            {"VersionResourceKey", [&] { label.SetVersionResourceKey("FileVersion"); }},
            {"VersionResource", [&] { label.SetVersionResource(TVersionLabel::vrFileVersion); }},
        };
        for (const auto& [name, write] : sameValueWrites) {
            write();
            QVERIFY2(label.text() == "File Version: 1.0.4.0", name);
        }

        label.SetInfoPrefix("Version:");

        QCOMPARE(label.text(), QString("Version: 2.0.0.0"));
    }

    // The label already stands at vrFileVersion, yet this write is not skipped, because the prefix
    // no longer matches the resource's own. A comparison of the resource alone would leave
    // "Datei:" in place.
    void resourceWriteRestoresTheRowsPrefix() {
        TVersionLabel label;
        label.SetInfoPrefix("Datei:");
        QCOMPARE(label.text(), "Datei: " + fileVersion);

        label.SetVersionResource(TVersionLabel::vrFileVersion);

        QCOMPARE(label.InfoPrefix(), QString("File Version:"));
        QCOMPARE(label.text(), "File Version: " + fileVersion);
    }

    void propertiesWriteThroughTheSameRules() {
        TVersionLabel label;

        // setProperty returns true only for a declared property; with an unknown name it would add
        // a dynamic one and return false. The writes below build on each other.
        QVERIFY(label.setProperty("VersionResource",
                                  QVariant::fromValue(TVersionLabel::vrProductVersion)));
        QCOMPARE(label.text(), "Product Version: " + productVersion);
        QVERIFY(label.setProperty("ShowInfoPrefix", false));
        QCOMPARE(label.text(), productVersion);
        QVERIFY(label.setProperty("VersionResourceKey", "FileVersion"));
        // The prefix is hidden by now, so its change shows in the property but not in the caption.
        QCOMPARE(label.property("InfoPrefix").toString(), QString("FileVersion"));
        QCOMPARE(label.text(), fileVersion);
    }

    void numberOutsideTheResourcesIsIgnored() {
        TVersionLabel label;

        // No resource has the number 42; the write must leave both the stored resource and the
        // caption as they were.
        label.setProperty("VersionResource", 42);

        QCOMPARE(label.VersionResource(), TVersionLabel::vrFileVersion);
        QCOMPARE(label.text(), "File Version: " + fileVersion);
    }

    void sizeFollowsTheCaption() {
        TVersionLabel label;
        label.resize(183, 16); // the form's design size, set after construction
        label.show();
        // The size set by hand does not last: by the time the label is shown, it has gone back to
        // the size hint.
        QCOMPARE(label.size(), label.sizeHint());

        const QSize withPrefix = label.size();
        label.SetShowInfoPrefix(false);
        QVERIFY(label.width() < withPrefix.width());
        QCOMPARE(label.size(), label.sizeHint());

        // A new font changes the size hint without any change to the caption, so the label has to
        // follow font changes too.
        QFont larger = label.font();
        larger.setPixelSize(40);
        label.setFont(larger);
        QCOMPARE(label.size(), label.sizeHint());
    }

    void sizeStaysWithoutAutoSize() {
        TVersionLabel label;
        // Switched off before the resize, so that 183 by 16 is the size to keep when the caption
        // gets shorter.
        label.SetAutoSize(false);
        label.resize(183, 16);

        label.SetShowInfoPrefix(false);

        QCOMPARE(label.size(), QSize(183, 16));
    }
};

// Creates the QApplication that widgets need before any label is built, then runs the private
// slots. The .moc include has to follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(VersionLabelTest)
#include "VersionLabelTest.moc"
