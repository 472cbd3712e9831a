// Opening the trace without following what another user planted in a shared sticky folder.
#include "common/PlantedFiles.h"
#include "NamedRow.h"
#include "TemporaryFolder.h"
#include "devicelib/trace/TraceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zentavo;

// Debian's "nobody": a user who is neither the test nor, unless a row says so, the folder's owner.
constexpr uid_t otherUser = 65534;

// An unreadable or absent file gives nullopt and an empty one gives "", so a check can tell "never
// created" from "created but not written to".
std::optional<std::string> FileText(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the stream's failbit, yet str() still
    // returns "".
    text << file.rdbuf();
    return text.str();
}

class InFolderOfItsOwn : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.IsValid());
        // Others must reach the shared folder inside, as they would /tmp.
        ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    }

    TemporaryFolder m_folder;
    // Built from m_folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::string m_root = m_folder.Path();
};

// What sits in the shared folder under the trace's name before the program starts.
enum class Entry { None, LinkToFile, DanglingLink, LinkToFolder, File };

struct PlantedCase {
    const char* name;
    // Includes the sticky bit: 01777 is sticky and writable by everyone, 0777 lacks the sticky
    // bit, and 01755 is sticky but writable by its owner only.
    mode_t folderMode;
    uid_t folderOwner;
    Entry entry;
    // Not used for Entry::None, which has nothing to hand over.
    uid_t entryOwner;
    bool refused;
};

// A folder like /tmp/shared, a private folder with a file only root may read or write, and the
// trace named in the shared folder.
class PlantedEntries : public InFolderOfItsOwn, public testing::WithParamInterface<PlantedCase> {
protected:
    void SetUp() override {
        InFolderOfItsOwn::SetUp();
        m_shared = m_root + "/shared";
        m_private = m_root + "/private";
        m_rootOnly = m_private + "/root-only";
        // Only a name at this point. If the file exists after the test, something was created by
        // opening through the dangling link.
        m_linkTarget = m_private + "/made-through-the-link";
        ASSERT_EQ(mkdir(m_shared.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_private.c_str(), 0700), 0);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before any check reads it.
        std::ofstream(m_rootOnly) << "secret\n";
        ASSERT_EQ(chmod(m_rootOnly.c_str(), 0600), 0);
    }

    std::string m_shared;
    std::string m_private;
    std::string m_rootOnly;
    std::string m_linkTarget;
};

// As root, on a system without fs.protected_symlinks: another user's link in /tmp would let
// that user append to any file, or create one anywhere.
TEST_P(PlantedEntries, AreRefusedAsTheKernelsProtectionDoes) {
    // Running as root also fixes who "you" are: uid 0. A row with entryOwner 0 therefore plants an
    // entry of the program's own user.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an entry to another user needs root";
    const auto& param = GetParam();
    std::string tracePath = m_shared + "/zentavo.trace";
    // The entry whose owner is judged. It is the trace's own name except for LinkToFolder, where
    // the link is a folder in the middle of the path.
    const std::string planted =
        param.entry == Entry::LinkToFolder ? m_shared + "/folder" : tracePath;
    switch (param.entry) {
    case Entry::None:
        break;
    case Entry::LinkToFile:
        ASSERT_EQ(symlink(m_rootOnly.c_str(), planted.c_str()), 0);
        break;
    case Entry::DanglingLink:
        ASSERT_EQ(symlink(m_linkTarget.c_str(), planted.c_str()), 0);
        break;
    case Entry::LinkToFolder:
        ASSERT_EQ(symlink(m_private.c_str(), planted.c_str()), 0);
        // The path shared/folder/root-only leads to private/root-only, the same file as LinkToFile
        // reaches, so both kinds share one check below.
        tracePath = planted + "/root-only";
        break;
    case Entry::File:
        std::ofstream(planted) << "theirs\n";
        break;
    }
    if (param.entry != Entry::None) {
        // lchown changes the link itself. chown would follow it, giving away root-only instead, or
        // failing on a dangling link.
        ASSERT_EQ(lchown(planted.c_str(), param.entryOwner, param.entryOwner), 0);
    }
    ASSERT_EQ(chown(m_shared.c_str(), param.folderOwner, param.folderOwner), 0);
    // mkdir's mode is cut by the umask and chmod's is not. With a umask of 022, mkdir would turn
    // 01777 into 01755, a folder in which another user's link is accepted, and the refused rows
    // would test nothing.
    ASSERT_EQ(chmod(m_shared.c_str(), param.folderMode), 0);

    // Capturing starts before the trace is constructed and ends after its destructor, so messages
    // from opening, writing and closing all land in errors.
    testing::internal::CaptureStderr();
    {
        TraceFile trace(tracePath);
        EXPECT_EQ(trace.IsOpen(), !param.refused);
        // Written to even after a refusal: the checks below then demand that the files are
        // unchanged and that opening and writing together gave a single message.
        trace.Write({0, {"GetUDC", {}, "5"}});
    }
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string line = "0 GetUDC = 5\n";
    const bool written = !param.refused;
    switch (param.entry) {
    case Entry::None:
        // Needs no look at written, as the one row with Entry::None is not refused.
        EXPECT_EQ(FileText(tracePath), line);
        break;
    case Entry::LinkToFile:
    case Entry::LinkToFolder:
        // The old text must still come first when the trace is accepted: it appends and does not
        // truncate.
        EXPECT_EQ(FileText(m_rootOnly), written ? "secret\n" + line : "secret\n");
        break;
    case Entry::DanglingLink:
        // A refusal must leave no file at all. An empty one would read as "" and fail against
        // nullopt.
        EXPECT_EQ(FileText(m_linkTarget), written ? std::optional(line) : std::nullopt);
        break;
    case Entry::File:
        EXPECT_EQ(FileText(planted), written ? "theirs\n" + line : "theirs\n");
        break;
    }
    if (param.refused) {
        const char* what = param.entry == Entry::File ? "the file " : "the symbolic link ";
        // The message starts with the path asked for and then names the entry at fault. For
        // LinkToFolder these differ: the first ends in shared/folder/root-only, the second in
        // shared/folder. The uid can be written out because otherUser owns the entry in each
        // refused row.
        EXPECT_EQ(errors, tracePath + ": cannot open trace file: " + what + planted +
                              " in a world-writable sticky folder belongs to uid 65534, neither "
                              "you nor the folder's owner\n");
    } else {
        EXPECT_EQ(errors, "");
    }
}

// A refusal takes three things together: a folder both sticky and writable by everyone, an entry
// not owned by the caller, and an entry not owned by the folder's owner. The first four rows meet
// them all with different entries; the accepted rows with an entry break at least one. OwnLink
// gives the folder to otherUser, so that only the caller's own ownership of the link can let it
// pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedEntries,
    testing::Values(
        PlantedCase{"LinkOfAnother", 01777, 0, Entry::LinkToFile, otherUser, true},
        PlantedCase{"DanglingLinkOfAnother", 01777, 0, Entry::DanglingLink, otherUser, true},
        PlantedCase{"LinkOfAnotherOnTheWay", 01777, 0, Entry::LinkToFolder, otherUser, true},
        PlantedCase{"FileOfAnother", 01777, 0, Entry::File, otherUser, true},
        PlantedCase{"LinkOfTheFoldersOwner", 01777, otherUser, Entry::LinkToFile, otherUser, false},
        PlantedCase{"OwnLink", 01777, otherUser, Entry::LinkToFile, 0, false},
        PlantedCase{"OwnDanglingLink", 01777, 0, Entry::DanglingLink, 0, false},
        PlantedCase{"FileOfTheFoldersOwner", 01777, otherUser, Entry::File, otherUser, false},
        PlantedCase{"LinkOfAnotherInAFolderNotSticky", 0777, 0, Entry::LinkToFile, otherUser,
                    false},
        PlantedCase{"LinkOfAnotherInAStickyFolderOnlyItsOwnerWrites", 01755, 0, Entry::LinkToFile,
                    otherUser, false},
        PlantedCase{"Nothing", 01777, 0, Entry::None, 0, false}),
    RowName());

struct FifoCase {
    const char* name;
    mode_t folderMode;
    bool refused;
};

// Another user's FIFO, with its reader waiting: judged as a file is, and opened exactly once
// either way, since a reader takes a writer's close for the end of what it reads.
class ForeignFifo : public InFolderOfItsOwn, public testing::WithParamInterface<FifoCase> {};

TEST_P(ForeignFifo, IsJudgedAsAFileAndOpenedOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an entry to another user needs root";
    const auto& param = GetParam();
    const std::string folder = m_root + "/shared";
    const std::string fifo = folder + "/zentavo.trace";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // The folder stays with root, so the FIFO belongs neither to the caller nor to the folder's
    // owner, and the folder's mode alone decides.
    ASSERT_EQ(lchown(fifo.c_str(), otherUser, otherUser), 0);
    ASSERT_EQ(chmod(folder.c_str(), param.folderMode), 0);
    // The reader must be there first: opening a FIFO for writing without one blocks, or fails with
    // ENXIO under O_NONBLOCK. O_NONBLOCK here keeps this open from waiting for a writer in turn.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    testing::internal::CaptureStderr();
    {
        TraceFile trace(fifo);
        EXPECT_EQ(trace.IsOpen(), !param.refused);
        trace.Write({0, {"GetUDC", {}, "5"}});
    }
    const std::string errors = testing::internal::GetCapturedStderr();

    char text[256] = {};
    const ssize_t count = read(reader, text, sizeof text);
    // A failed read returns -1, which as a size_t would be a huge length; max makes it 0. After a
    // refusal the text must be empty too.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(count, 0))),
              param.refused ? "" : "0 GetUDC = 5\n");
    // The reader opened it before the watch began: each open seen is the trace's.
    alignas(inotify_event) char events[4096];
    // The watch is non-blocking, so if nothing was opened this returns -1 instead of hanging. The
    // loop then does not run and opens stays 0, which fails the check.
    const ssize_t length = read(watch, events, sizeof events);
    int opens = 0;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        // Records vary in size: a fixed header, then len bytes of name. Stepping by the header
        // alone would misread whatever follows a record with a name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(opens, 1) << "opens after the reader's";
    EXPECT_EQ(errors.find("neither you nor the folder's owner") != std::string::npos, param.refused)
        << errors;
    close(watch);
    close(reader);
}

// The rows differ only in the sticky bit, 01000, so it alone turns the refusal on.
INSTANTIATE_TEST_SUITE_P(Cases, ForeignFifo,
                         testing::Values(FifoCase{"InASharedStickyFolder", 01777, true},
                                         FifoCase{"InAFolderNotSticky", 0777, false}),
                         RowName());

struct PathCase {
    const char* name;
    // Relative to the test's folder, which is also the working folder.
    const char* path;
};

// Every other path leads where the kernel's own open leads, since the trace now walks the path
// itself: a folder "a" with a file, and links of every kind.
class OrdinaryPaths : public InFolderOfItsOwn, public testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override {
        InFolderOfItsOwn::SetUp();
        ASSERT_EQ(mkdir((m_root + "/a").c_str(), 0755), 0);
        std::ofstream(m_root + "/a/file") << "x\n";
        // Leaves the test's folder and comes back: for /tmp/abc the target is "../abc/a". The ".."
        // counts from the folder holding the link.
        const std::string up = "../" + std::filesystem::path(m_root).filename().string() + "/a";
        // symlink does not look at its target, so links may be made before what they name, as
        // loop1 is. The target of "dangling" lies in the existing folder "a", so opening with
        // O_CREAT can make it.
        const std::pair<std::string, std::string> links[] = {{"relative", "a/file"},
                                                             {"chain", "relative"},
                                                             {"folder", "a"},
                                                             {"dangling", "a/made-through-a-link"},
                                                             {"loop1", "loop2"},
                                                             {"loop2", "loop1"},
                                                             {"up", up},
                                                             {"absolute", m_root + "/a/file"},
                                                             {"root", "/"}};
        for (const auto& [name, target] : links)
            ASSERT_EQ(symlink(target.c_str(), (m_root + '/' + name).c_str()), 0) << name;
        // Saved before chdir so that TearDown can go back: the working folder belongs to the whole
        // process, and later tests would inherit it.
        ASSERT_NE(getcwd(m_workingFolder, sizeof m_workingFolder), nullptr);
        ASSERT_EQ(chdir(m_root.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(m_workingFolder), 0);
        InFolderOfItsOwn::TearDown();
    }

    char m_workingFolder[4096] = {};
};

TEST_P(OrdinaryPaths, LeadWhereTheKernelsOpenLeads) {
    const std::string path = GetParam().path;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;

    // Ours goes first, so that for a missing file it has to do the creating itself. The kernel's
    // open, without O_EXCL, then finds that same file.
    const OpenedPath ours = OpenRefusingPlanted(path, flags, 0644);
    const int kernels = open(path.c_str(), flags, 0644);
    // Kept at once, since later calls may overwrite errno.
    const int kernelsError = errno;

    // Holds for the failing rows too: an ordinary failure, such as a loop of links, is reported in
    // error and not as a refusal.
    EXPECT_EQ(ours.refusal, "");
    ASSERT_EQ(ours.fd >= 0, kernels >= 0)
        << "ours: " << strerror(ours.error) << ", the kernel's: " << strerror(kernelsError);
    if (kernels < 0) {
        // The std::string makes this compare text; two char pointers would be compared by address.
        EXPECT_EQ(strerror(ours.error), std::string(strerror(kernelsError)));
        return;
    }
    struct stat oursStatus {};
    struct stat kernelsStatus {};
    fstat(ours.fd, &oursStatus);
    fstat(kernels, &kernelsStatus);
    close(ours.fd);
    close(kernels);
    // Device and inode identify a file only together, as inode numbers repeat between file
    // systems.
    EXPECT_EQ(oursStatus.st_dev, kernelsStatus.st_dev);
    EXPECT_EQ(oursStatus.st_ino, kernelsStatus.st_ino);
}

// Each row gets a fresh folder, so "a/new" does not exist yet in either row that names it. Rows
// such as Loop, FileAsAFolder and Empty are meant to fail, and there the two errors are compared
// instead of the files.
INSTANTIATE_TEST_SUITE_P(
    Paths, OrdinaryPaths,
    testing::Values(PathCase{"File", "a/file"}, PathCase{"NewFile", "a/new"},
                    PathCase{"DotAndDotDot", "./a/../a/./file"}, PathCase{"DoubleSlash", "a//file"},
                    PathCase{"RelativeLink", "relative"}, PathCase{"AbsoluteLink", "absolute"},
                    PathCase{"LinkToALink", "chain"}, PathCase{"LinkToAFolder", "folder/file"},
                    PathCase{"LinkThenDotDot", "folder/../relative"},
                    PathCase{"LinkGoingUp", "up/file"},
                    PathCase{"DanglingLinkMakesItsTarget", "dangling"}, PathCase{"Loop", "loop1"},
                    PathCase{"LinkToTheRoot", "root"}, PathCase{"MissingFolder", "none/file"},
                    PathCase{"FileAsAFolder", "a/file/x"}, PathCase{"TrailingSlash", "a/new/"},
                    PathCase{"Folder", "a"}, PathCase{"Empty", ""},
                    PathCase{"StandardOutput", "/dev/stdout"}),
    RowName());

} // namespace
