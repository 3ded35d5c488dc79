/*
 * Drives CAtomicFileWriter through Open, Write and then Commit or Abort on real files in a
 * temporary directory, and judges the outcome from the file system. WriteWhole runs the whole
 * sequence in one call, while Put and Contents reach files directly, so the writer's work is
 * checked independently of it. Entries lists a folder after a test, which exposes any temporary
 * left behind by a commit, an abort or a failure. The case of a write failing midway runs in a
 * child process, and the parent then inspects what is left on disk.
 */
#include "platform/atomic_file.h"

#include "platform/file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace mevo;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller's next step.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in dir, so a test can see that nothing was left behind.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to compare equal to a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Stops at the first step that fails and returns its code. The writer is local, so a failure
// before the commit ends in its destructor, which drops the temporary.
DWORD WriteWhole(const std::string& target, const std::string& text, CommitSync sync = CommitSync::None)
{
    CAtomicFileWriter writer;
    DWORD error = writer.Open(target);
    if (error == ERROR_SUCCESS) error = writer.Write(text.data(), text.size());
    if (error == ERROR_SUCCESS) error = writer.Commit(sync);
    return error;
}

// Keeps the permission, set-id and sticky bits and masks off the file type. stat follows links, so
// a link gives the mode of its target.
mode_t Mode(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFileWriter, CommitReplacesTheTargetKeepingItsMode)
{
    test::CTempDir dir;
    const std::string target = dir.File("out.wav");
    Put(target, "old contents");
    // chmod is not filtered by the umask, so the mode is exactly 0640. That differs from both a
    // common 0644 and a private 0600, so a mode that was not carried over shows up.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The second pass replaces the file the first one put in place, so the mode has to survive two
    // replacements. The text differs per pass, so a commit that did nothing cannot pass.
    for (CommitSync sync : {CommitSync::None, CommitSync::Durable}) {
        const std::string text = sync == CommitSync::None ? "new" : "durable";
        EXPECT_EQ(WriteWhole(target, text, sync), ERROR_SUCCESS);
        EXPECT_EQ(Contents(target), text);
        EXPECT_EQ(Mode(target), 0640u);
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.wav"});

    // A new file gets what any created file gets.
    const mode_t mask = ::umask(027);
    // A created file asks for 0666, and 0666 with the bits of 027 removed is 0640. The umask
    // belongs to the whole process, so it is put back before anything else is checked.
    EXPECT_EQ(WriteWhole(dir.File("fresh.wav"), "x"), ERROR_SUCCESS);
    ::umask(mask);
    EXPECT_EQ(Mode(dir.File("fresh.wav")), 0640u);
}

TEST(AtomicFileWriter, LinksAreWrittenThroughAndStay)
{
    test::CTempDir dir;
    fs::create_directory(dir.Path() / "real");
    fs::create_directory(dir.Path() / "links");
    Put(dir.File("real/file.wav"), "old");
    // links/second -> first (relative to links/) -> ../real/file.wav
    fs::create_symlink("../real/file.wav", dir.Path() / "links/first");
    fs::create_symlink("first", dir.Path() / "links/second");
    // The folder real exists but new.wav does not, so writing through this link has to create the
    // file at the far end.
    fs::create_symlink(dir.File("real/new.wav"), dir.Path() / "links/dangling");

    CAtomicFileWriter writer;
    ASSERT_EQ(writer.Open(dir.File("links/second")), ERROR_SUCCESS);
    // The resolved path may still hold ".." from the first link, so both sides are normalized
    // before they are compared.
    EXPECT_EQ(fs::path(writer.TargetPath()).lexically_normal(), (dir.Path() / "real/file.wav").lexically_normal());
    EXPECT_EQ(fs::path(writer.TemporaryPath()).parent_path(), fs::path(writer.TargetPath()).parent_path())
        << "the temporary is made beside the file it replaces, so the rename stays on one file system";
    ASSERT_EQ(writer.Write("new", 3), ERROR_SUCCESS);
    ASSERT_EQ(writer.Commit(), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "links/second"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "links/first"));
    EXPECT_EQ(Contents(dir.File("real/file.wav")), "new");

    EXPECT_EQ(WriteWhole(dir.File("links/dangling"), "made"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "links/dangling"));
    EXPECT_EQ(Contents(dir.File("real/new.wav")), "made");

    // A link to itself never resolves to a file. Only failure is required here, not a particular
    // code.
    fs::create_symlink("loop", dir.Path() / "links/loop");
    EXPECT_NE(WriteWhole(dir.File("links/loop"), "x"), ERROR_SUCCESS);
    EXPECT_EQ(Entries(dir.Path() / "real"), (std::vector<std::string>{"file.wav", "new.wav"}));
}

TEST(AtomicFileWriter, TemporaryIsFreshAndUnpredictable)
{
    test::CTempDir dir;
    const std::string target = dir.File("out.wav");
    // Both writers are open on one target at once, so each needs a temporary of its own.
    CAtomicFileWriter first, second;
    ASSERT_EQ(first.Open(target), ERROR_SUCCESS);
    ASSERT_EQ(second.Open(target), ERROR_SUCCESS);
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    for (const CAtomicFileWriter* writer : {&first, &second}) {
        EXPECT_TRUE(CAtomicFileWriter::IsTemporaryName(fs::path(writer->TemporaryPath()).filename(), "out.wav"));
        // symlink_status does not follow links, so a link planted under the temporary's name would
        // not count as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(writer->TemporaryPath())));
    }
    // The accepted form is a dot, the target's name, a dot and six letters or digits. The refused
    // names have five or seven characters, a hyphen, no leading dot, or another target's name.
    const std::pair<const char*, bool> names[] = {
        {".out.wav.a1B2c3", true}, {".out.wav.a1B2c", false}, {".out.wav.a1B2c34", false},
        {".out.wav.a1-2c3", false}, {"out.wav.a1B2c3", false}, {".other.a1B2c3", false},
    };
    for (auto [name, expected] : names) EXPECT_EQ(CAtomicFileWriter::IsTemporaryName(name, "out.wav"), expected) << name;
}

TEST(AtomicFileWriter, AbortRemovesOnlyItsOwnTemporary)
{
    test::CTempDir dir;
    const std::string target = dir.File("out.wav");
    Put(target, "kept");
    {
        CAtomicFileWriter writer;
        ASSERT_EQ(writer.Open(target), ERROR_SUCCESS);
        ASSERT_EQ(writer.Write("lost", 4), ERROR_SUCCESS);
    }  // destroyed without a commit
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(Contents(target), "kept");

    // Someone else's file now under the temporary's name survives the abort.
    CAtomicFileWriter writer;
    ASSERT_EQ(writer.Open(target), ERROR_SUCCESS);
    // Copied before the abort, so the later check does not depend on what the writer reports once
    // it is closed.
    const std::string temporary = writer.TemporaryPath();
    Put(dir.File("theirs"), "theirs");
    // The rename puts a different file under the temporary's name, so Abort cannot go by the name
    // alone when it decides what to delete.
    fs::rename(dir.File("theirs"), temporary);
    writer.Abort();
    EXPECT_EQ(Contents(temporary), "theirs");
    EXPECT_EQ(Contents(target), "kept");
    // The abort closed the writer, so there is nothing left to commit.
    EXPECT_EQ(writer.Commit(), ERROR_INVALID_HANDLE);
}

TEST(AtomicFileWriter, TargetsThatAreNotRegularFilesAreNeverReplaced)
{
    test::CTempDir dir;
    fs::create_directory(dir.Path() / "folder");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.Path() / "link-to-fifo");
    // A link is judged by what it leads to, so link-to-fifo gives the same error as the fifo
    // itself.
    const std::pair<std::string, DWORD> cases[] = {
        {dir.File("folder"), ERROR_ACCESS_DENIED},
        {dir.File("fifo"), ERROR_NOT_SUPPORTED},
        {dir.File("link-to-fifo"), ERROR_NOT_SUPPORTED},
        {dir.File("no/such/folder.wav"), ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [target, error] : cases) {
        CAtomicFileWriter writer;
        EXPECT_EQ(writer.Open(target), error) << target;
        EXPECT_FALSE(writer.IsOpen());
    }
    // The same three names as before show that no refused Open left a temporary in the folder.
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"fifo", "folder", "link-to-fifo"}));
    EXPECT_TRUE(fs::is_fifo(dir.Path() / "fifo"));
}

// In a child: a write past RLIMIT_FSIZE must give ERROR_FILE_TOO_LARGE.
[[noreturn]] void WriteUnderASizeLimit(const std::string& target)
{
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with EFBIG instead and the writer can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CAtomicFileWriter writer;
    if (writer.Open(target) != ERROR_SUCCESS) ::_exit(1);
    // The text is 21 bytes against a limit of 8, so at most 8 can reach the file and the rest must
    // surface as an error, not as a short success.
    const DWORD error = writer.Write("more than eight bytes", 21);
    // _exit runs no destructors, so the temporary has to be removed explicitly, or the parent
    // would find it in the folder.
    writer.Abort();
    ::_exit(error == ERROR_FILE_TOO_LARGE ? 0 : 2);
}

TEST(AtomicFileWriter, FailedWriteLeavesTheOldFileWhole)
{
    test::CTempDir dir;
    const std::string target = dir.File("index.mvm");
    Put(target, "the older index");
    // The size limit applies to the child alone; CI runs as root, where a
    // read-only folder would not stop the write.
    EXPECT_EXIT(WriteUnderASizeLimit(target), testing::ExitedWithCode(0), "");
    EXPECT_EQ(Contents(target), "the older index");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"index.mvm"});
}

}  // namespace
