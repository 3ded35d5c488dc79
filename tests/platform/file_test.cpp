/*
 * Tests the Win32-style file layer on a POSIX system: opening, reading, seeking, file information,
 * time conversion, lookup without regard to case, and error texts. Tests that need files use the
 * Files fixture, which gives each its own directory and removes it afterwards; the others are pure
 * conversions checked against tables. Failures are compared as exact Win32 codes, and many tests
 * reuse one CFile after a refused call to show that it stays usable. Output values are often
 * preset so that a call that writes nothing is noticed.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace mevo;

// The framework builds a new fixture object for each test, so tests share no directory and may
// reuse file names.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and m_dir is
        // taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "mevo-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed cleanup cannot hide the
        // result of the test.
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Writes a single byte; the time test below relies on that size.
    void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

TEST_F(Files, FailuresAreTheWin32CodesOfTheCase)
{
    CFile file;
    FileInformation info;
    EXPECT_EQ(file.Open(Path("missing.wav"), FileAccess::Read, FileCreation::OpenExisting), ERROR_FILE_NOT_FOUND);
    // POSIX gives ENOENT both for a missing file and for a missing folder on the way to it. The
    // errno table below maps ENOENT to "file not found", so this case needs a distinction beyond
    // errno.
    EXPECT_EQ(file.Open(Path("no/such/dir.wav"), FileAccess::Read, FileCreation::OpenExisting), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileInformation(Path("missing.wav"), info), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileInformation(Path("no/such/dir.wav"), info), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DeleteFile(Path("missing.wav")), ERROR_FILE_NOT_FOUND);

    // A directory is not a file.
    EXPECT_EQ(file.Open(Dir(), FileAccess::Read, FileCreation::OpenExisting), ERROR_ACCESS_DENIED);
    EXPECT_EQ(file.Open(Dir(), FileAccess::Write, FileCreation::OpenExisting), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteFile(Dir()), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(GetFileInformation(Dir(), info), ERROR_SUCCESS);
    EXPECT_TRUE(info.isDirectory);
    EXPECT_TRUE(PathFileExists(Dir()));

    Touch("there.wav");
    EXPECT_EQ(file.Open(Path("there.wav"), FileAccess::Write, FileCreation::CreateNew), ERROR_FILE_EXISTS);
    // Using a regular file as a folder fails with ENOTDIR, which counts as a bad path and not as a
    // missing file.
    EXPECT_EQ(file.Open(Path("there.wav/inside"), FileAccess::Read, FileCreation::OpenExisting), ERROR_PATH_NOT_FOUND);

    DWORD n = 0;
    char byte;
    // No Open above succeeded, so the object still has no handle to read or seek with.
    EXPECT_EQ(file.Read(&byte, 1, n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(file.Seek(0, SeekOrigin::Begin), ERROR_INVALID_HANDLE);
}

TEST(Win32Errors, FromErrno)
{
    // The mapping is many to one: EACCES, EPERM and EISDIR all become "access denied", and ENOSPC
    // and EDQUOT both mean a full disk, so the errno cannot be recovered from the code.
    const std::pair<int, DWORD> cases[] = {
        {0, ERROR_SUCCESS},          {ENOENT, ERROR_FILE_NOT_FOUND},     {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EMFILE, 4},                 {EACCES, ERROR_ACCESS_DENIED},      {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED}, {EBADF, ERROR_INVALID_HANDLE},    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EROFS, ERROR_WRITE_PROTECT}, {EEXIST, ERROR_FILE_EXISTS},       {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},   {ENAMETOOLONG, 206},                {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EIO, ERROR_IO_DEVICE},      {EXDEV, ERROR_GEN_FAILURE},         {EFBIG, ERROR_FILE_TOO_LARGE},
        {ETXTBSY, ERROR_SHARING_VIOLATION}, {EDQUOT, ERROR_DISK_FULL},   {ESTALE, ERROR_FILE_INVALID},
        {ENXIO, ERROR_PIPE_NOT_CONNECTED}, {ESPIPE, ERROR_SEEK_ON_DEVICE},
    };
    for (auto [err, code] : cases) EXPECT_EQ(Win32ErrorFromErrno(err), code) << err;
}

TEST_F(Files, OpeningAFifoNeverWaitsForItsOtherEnd)
{
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    CFile file;
    // Opening a FIFO for writing with no reader would block by default. A non-blocking open fails
    // with ENXIO instead, which the table above maps to this code.
    EXPECT_EQ(file.Open(Path("fifo"), FileAccess::Write, FileCreation::OpenExisting), ERROR_PIPE_NOT_CONNECTED);
    ASSERT_EQ(file.Open(Path("fifo"), FileAccess::Read, FileCreation::OpenExisting), ERROR_SUCCESS);
    char byte = 0;
    // Preset to 1, so the zero checked below must have been written by Read.
    DWORD n = 1;
    EXPECT_EQ(file.Read(&byte, 1, n), ERROR_SUCCESS);
    EXPECT_EQ(n, 0u) << "no writer: read as an empty file";
    EXPECT_EQ(file.Seek(0, SeekOrigin::Begin), ERROR_SEEK_ON_DEVICE);
}

TEST_F(Files, SameFileWhateverNameReachesIt)
{
    Touch("source.mp3");
    // Same size and contents as source.mp3, so a comparison by either would wrongly call the two
    // the same file.
    Touch("other.mp3");
    // The link's text is relative to the folder that holds the link, so the bare name is enough.
    std::filesystem::create_symlink("source.mp3", Path("link.mp3"));
    std::filesystem::create_hard_link(Path("source.mp3"), Path("hard.mp3"));
    CFile open;
    ASSERT_EQ(open.Open(Path("source.mp3"), FileAccess::Read, FileCreation::OpenExisting), ERROR_SUCCESS);
    FileInformation source;
    ASSERT_EQ(open.Information(source), ERROR_SUCCESS);
    const std::pair<const char*, bool> cases[] = {
        {"source.mp3", true}, {"link.mp3", true}, {"hard.mp3", true}, {"./source.mp3", true}, {"other.mp3", false},
    };
    for (auto [name, same] : cases) {
        FileInformation info;
        ASSERT_EQ(GetFileInformation(Path(name), info), ERROR_SUCCESS) << name;
        EXPECT_EQ(SameFile(info, source), same) << name;
    }
}

TEST_F(Files, ReadWriteSeekAndCut)
{
    CFile file;
    ASSERT_EQ(file.Open(Path("data.bin"), FileAccess::ReadWrite, FileCreation::CreateAlways), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_EQ(file.Write("0123456789", 10, n), ERROR_SUCCESS);
    EXPECT_EQ(n, 10u);
    std::int64_t at = -1;
    // Four back from the end of ten bytes is offset 6.
    EXPECT_EQ(file.Seek(-4, SeekOrigin::End, &at), ERROR_SUCCESS);
    EXPECT_EQ(at, 6);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8, n), ERROR_SUCCESS);
    EXPECT_EQ(n, 4u);  // short only at the end
    EXPECT_EQ(std::string(buffer, n), "6789");
    // The position is 10 after the read, so this would land at -10.
    EXPECT_EQ(file.Seek(-20, SeekOrigin::Current), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(file.Position(at), ERROR_SUCCESS);
    EXPECT_EQ(at, 10) << "a refused seek leaves the position";
    EXPECT_EQ(file.Seek(3, SeekOrigin::Begin), ERROR_SUCCESS);
    // Cuts at the current position, so the seek to 3 above decides the new size.
    EXPECT_EQ(file.SetEndOfFile(), ERROR_SUCCESS);
    std::uint64_t size = 0;
    EXPECT_EQ(file.Size(size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);

    // The move leaves file closed but reusable, and it is opened again below.
    CFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    // Truncating changes the file, so it is refused when only read access is asked for.
    EXPECT_EQ(file.Open(Path("data.bin"), FileAccess::Read, FileCreation::TruncateExisting), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file.Open(Path("data.bin"), FileAccess::Write, FileCreation::TruncateExisting), ERROR_SUCCESS);
    EXPECT_EQ(file.Size(size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(DeleteFile(Path("data.bin")), ERROR_SUCCESS);
    EXPECT_FALSE(PathFileExists(Path("data.bin")));
}

TEST_F(Files, LastWriteTimeIsTheModificationTimeAsFileTime)
{
    Touch("dated.wav");
    // 2021-03-04 05:06:07.250 UTC, a Thursday.
    const timespec times[2] = {{1614834367, 0}, {1614834367, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("dated.wav").c_str(), times, 0), 0);

    FileInformation info;
    ASSERT_EQ(GetFileInformation(Path("dated.wav"), info), ERROR_SUCCESS);
    // A file time counts 100 ns steps from 1601. Seconds are multiplied by 10,000,000, 0.25 s adds
    // 2,500,000, and the last number is the distance from 1601 to 1970.
    EXPECT_EQ(FileTimeValue(info.lastWriteTime), 1614834367ull * 10000000 + 2500000 + 116444736000000000ull);
    EXPECT_EQ(FileTimeValue(info.lastAccessTime), 1614834367ull * 10000000 + 116444736000000000ull);
    EXPECT_EQ(info.size, 1u);
    EXPECT_FALSE(info.isDirectory);

    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&info.lastWriteTime, &st));
    // Days of the week count from Sunday as 0, so the Thursday is 4.
    EXPECT_EQ((std::array<int, 8>{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                  st.wMilliseconds}),
              (std::array<int, 8>{2021, 3, 4, 4, 5, 6, 7, 250}));

    CFile file;
    ASSERT_EQ(file.Open(Path("dated.wav"), FileAccess::Read, FileCreation::OpenExisting), ERROR_SUCCESS);
    FileInformation byHandle;
    ASSERT_EQ(file.Information(byHandle), ERROR_SUCCESS);
    EXPECT_EQ(FileTimeValue(byHandle.lastWriteTime), FileTimeValue(info.lastWriteTime));
}

// One instant in both forms. The file times are whole milliseconds, the finest SYSTEMTIME can
// hold, so converting back loses nothing.
struct CalendarCase {
    std::uint64_t fileTime;
    SYSTEMTIME system;  // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
};

TEST(FileTimes, ConvertBothWaysOnTheProlepticGregorianCalendar)
{
    // 2000 divides by 400 and has a 29 February. 1900 divides by 100 but not by 400, so its 1
    // March directly follows 28 February.
    const CalendarCase cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                                  // the epoch, a Monday
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},              // the POSIX epoch, a Thursday
        {125962560000000000ull, {2000, 2, 2, 29, 0, 0, 0, 0}},             // a leap day of a 400-year, a Tuesday
        {94405824000000000ull, {1900, 3, 4, 1, 0, 0, 0, 0}},               // 1900 is no leap year
        {131592383999990000ull, {2017, 12, 0, 31, 23, 59, 59, 999}},       // the last millisecond of a year, a Sunday
        {0x7FFFFFFFFFFFFFFFull / 10000 * 10000, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const CalendarCase& c : cases) {
        const FILETIME ft = FileTimeFromValue(c.fileTime);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.fileTime;
        // SYSTEMTIME is eight 16-bit fields with no padding, so one memcmp checks them all, the
        // day of the week included.
        EXPECT_EQ(std::memcmp(&st, &c.system, sizeof st), 0)
            << c.fileTime << ": " << st.wYear << "-" << st.wMonth << "-" << st.wDay << " dow " << st.wDayOfWeek << " "
            << st.wHour << ":" << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds;
        if (c.system.wYear > 30827) continue;  // beyond what the other direction takes
        FILETIME back{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.system, &back));
        EXPECT_EQ(FileTimeValue(back), c.fileTime);
    }
}

TEST(FileTimes, InvalidTimesAreRefused)
{
    // Each entry breaks one rule and is otherwise valid: a 29 February in 1900, a year before the
    // epoch, month 13, 31 April, day 0, then hour, minute, second and millisecond one past their
    // last value.
    const SYSTEMTIME invalid[] = {
        {1900, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0}, {2020, 13, 0, 1, 0, 0, 0, 0},
        {2020, 4, 0, 31, 0, 0, 0, 0}, {2020, 1, 0, 0, 0, 0, 0, 0},   {2020, 1, 0, 1, 24, 0, 0, 0},
        {2020, 1, 0, 1, 0, 60, 0, 0}, {2020, 1, 0, 1, 0, 0, 60, 0},  {2020, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : invalid) {
        FILETIME ft{1, 2};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    // File times are accepted only up to 0x7FFFFFFFFFFFFFFF, so the first value with the top bit
    // set is refused.
    const FILETIME topBit = FileTimeFromValue(0x8000000000000000ull);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&topBit, &st));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));

    // 1601 lies 11,644,473,600 seconds before 1970, so this time is earlier still and is held at
    // 0.
    EXPECT_EQ(FileTimeValue(FileTimeFromTimespec({-20000000000, 0})), 0u);  // before 1601
    // So many seconds times 10,000,000 would overflow 64 bits; the result stops at the largest
    // valid file time instead of wrapping.
    EXPECT_EQ(FileTimeValue(FileTimeFromTimespec({INT64_MAX, 0})), 0x7FFFFFFFFFFFFFFFull);
}

TEST_F(Files, FindFileNoCaseMatchesEntriesWithoutRegardToCase)
{
    Touch("Track.WAV");
    // These two names are separate files only on a case-sensitive file system, which the checks on
    // "A.txt" depend on.
    Touch("a.txt");
    Touch("A.txt");
    Touch("\xC3\x84rger.wav");  // Ärger.wav
    std::string found;
    EXPECT_TRUE(FindFileNoCase(Dir(), "track.wav", found));
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(found, Path("Track.WAV"));
    EXPECT_TRUE(FindFileNoCase(Dir(), "A.txt", found));
    EXPECT_EQ(found, Path("A.txt")) << "an exact match wins";
    // No entry matches "a.TXT" exactly, so byte order decides, and 'A' (0x41) sorts before 'a'
    // (0x61). The trailing slash must not be doubled in the result.
    EXPECT_TRUE(FindFileNoCase(Dir() + "/", "a.TXT", found));
    EXPECT_EQ(found, Path("A.txt")) << "of names equal but for case, the first in byte order";
    // The two forms of the first letter are C3 A4 and C3 84 in UTF-8, so folding ASCII letters
    // alone would miss this match.
    EXPECT_TRUE(FindFileNoCase(Dir(), "\xC3\xA4RGER.WAV", found));  // äRGER.WAV
    EXPECT_EQ(found, Path("\xC3\x84rger.wav"));

    // A sentinel: a failed lookup, an empty name or a missing folder must leave the output
    // untouched.
    found = "unchanged";
    EXPECT_FALSE(FindFileNoCase(Dir(), "track.mp3", found));
    EXPECT_FALSE(FindFileNoCase(Dir(), "", found));
    EXPECT_FALSE(FindFileNoCase(Path("nowhere"), "track.wav", found));
    EXPECT_EQ(found, "unchanged");
}

TEST(SystemErrorTexts, StandardTextsEndInCrLf)
{
    EXPECT_EQ(SystemErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(SystemErrorText(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
    EXPECT_EQ(SystemErrorText(ERROR_BADDB), "The configuration registry database is corrupt.\r\n");
    EXPECT_EQ(SystemErrorText(ERROR_SUCCESS), "The operation completed successfully.\r\n");
    // A code without a text gives an empty string, without even the line ending.
    EXPECT_EQ(SystemErrorText(9999), "");
}

}  // namespace
