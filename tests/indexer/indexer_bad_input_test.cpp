// Bad input to the indexer as a host meets it: sources without audio,
// damaged streams and index paths that cannot be written. Every pass ends
// with a reason, and nothing but a whole index is ever left at or beside the
// index path.
#include "indexer/frame_index_file.h"
#include "indexer/index_pass_result.h"
#include "tests/cli/mevo_fixture.h"
#include "tests/codec/tool_fixtures.h"
#include "tests/decoder/decoder_fixture.h"
#include "tests/indexer/indexer_host.h"
#include "tests/mpeg/mpeg_test_files.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>

namespace mevo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const HRESULT kNoFrames = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

Bytes Random(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (BYTE& b : bytes) b = static_cast<BYTE>(generator());
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// The size of the ID3v2 tag the bytes begin with, its header included.
std::size_t Id3v2Size(const Bytes& b)
{
    return b.size() >= 10 ? 10 + (std::size_t{b[6]} << 21 | std::size_t{b[7]} << 14 | std::size_t{b[8]} << 7 | b[9]) : 0;
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class IndexerBadInput : public test::CIndexerHost {
protected:
    // A pass over source writing to index; how it ended.
    HRESULT Pass(const std::string& source, const std::string& index)
    {
        EXPECT_EQ(SetFile(source), S_OK);
        EXPECT_EQ(SetIndexFile(index), S_OK);
        EXPECT_EQ(m_indexer->StartIndexing(), S_OK);
        WaitForPass();
        return PassResult();
    }
    // The index's positions, empty when it does not load.
    static std::vector<DWORD> Positions(const std::string& index, const std::string& source)
    {
        CFrameIndexFile read;
        return read.Read(index, source) == S_OK ? read.Positions() : std::vector<DWORD>();
    }
    // A file made by the tools, copied into the test's folder.
    std::string Copy(const fs::path& made, const std::string& name) const
    {
        const std::string path = m_dir.File(name);
        fs::copy_file(made, path);
        return path;
    }
};

// Sources that hold no audio the scan can list: the pass completes without
// an index and says why.
struct SNoAudioCase {
    const char* name;
    std::function<Bytes()> bytes;
    bool toolMade = false;
    HRESULT result = kNoFrames;
};

Bytes Tagged()
{
    const fs::path made = test::ToolMade("tagged.mp3", "lame --quiet -b 128 {wav} {out} && id3v2 -a Artist -t Title {out}");
    return made.empty() ? Bytes() : test::ReadBytes(made);
}

const SNoAudioCase kNoAudioCases[] = {
    {"Empty", [] { return Bytes(); }},
    {"RandomBytes", [] { return Random(300000, 7); }},
    {"AllFF", [] { return Bytes(300000, 0xFF); }},
    {"AllZero", [] { return Bytes(300000, 0); }},
    {"CutInTheLeadingTag", [] { const Bytes b = Tagged(); return Cut(b, Id3v2Size(b) / 2); }, true},
    {"CutInTheFirstHeader", [] { const Bytes b = Tagged(); return Cut(b, Id3v2Size(b) + 2); }, true},
    // Free format: no bitrate in the headers, so no frame length.
    {"FreeFormat", [] { return test::ReadBytes(test::ToolMade("free.mp3", "lame --quiet --freeformat -b 200 {wav} {out}")); }, true,
     HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
};

class IndexerNoAudio : public IndexerBadInput, public testing::WithParamInterface<SNoAudioCase> {};

TEST_P(IndexerNoAudio, CompletesWithAReasonAndNoIndex)
{
    const SNoAudioCase& c = GetParam();
    if (c.toolMade) MEVO_SKIP_WITHOUT("sox", "lame", "id3v2");
    const Bytes bytes = c.bytes();
    ASSERT_TRUE(!c.toolMade || !bytes.empty());
    const std::string source = m_dir.Write("source.mp3", bytes).string();
    const std::set<std::string> before = Names(m_dir.Path());
    EXPECT_EQ(Pass(source, m_dir.File("source.mp3.mvm")), c.result);
    LONG percent = -1;
    EXPECT_EQ(m_indexer->GetProgress(&percent), S_FALSE);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(Names(m_dir.Path()), before);
    BSTR text = nullptr;
    EXPECT_EQ(m_indexer->GetFileDetails(&text), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Sources, IndexerNoAudio, testing::ValuesIn(kNoAudioCases),
                         [](const testing::TestParamInfo<SNoAudioCase>& p) { return std::string(p.param.name); });

// Damage in the middle of an encoder's stream, at the header of frame k of
// the intact positions p: the frames the damage spares are still listed,
// where they now lie.
struct SDamageCase {
    const char* name;
    std::function<void(Bytes&, std::size_t at)> damage;  // at: the header of frame k
    std::function<std::vector<DWORD>(std::vector<DWORD> p, std::size_t k)> expected;
    std::size_t k = 20;
};

void Flip(Bytes& b, std::size_t at, BYTE bits) { b[at] ^= bits; }

std::vector<DWORD> Without(std::vector<DWORD> p, std::size_t k)
{
    p.erase(p.begin() + static_cast<long>(k));
    return p;
}

const SDamageCase kDamageCases[] = {
    {"SyncBitCleared", [](Bytes& b, std::size_t at) { Flip(b, at, 0x01); }, Without},
    {"ReservedVersion", [](Bytes& b, std::size_t at) { Flip(b, at + 1, 0x10); }, Without},
    {"OtherVersion", [](Bytes& b, std::size_t at) { Flip(b, at + 1, 0x08); }, Without},
    {"OtherSampleRate", [](Bytes& b, std::size_t at) { Flip(b, at + 2, 0x04); }, Without},
    // In the second frame: the first, lame's Info frame, is then followed by
    // no header and goes too, while the sync-like bytes after the damage are
    // no reason to start the scan later.
    {"SecondFrameSyncBitCleared", [](Bytes& b, std::size_t at) { Flip(b, at, 0x01); },
     [](std::vector<DWORD> p, std::size_t) { return std::vector<DWORD>(p.begin() + 2, p.end()); }, 1},
    // 128 kbit/s becomes 32: the shorter frame ends inside the intact one,
    // and the search finds the next.
    {"LowerBitrate", [](Bytes& b, std::size_t at) { Flip(b, at + 2, 0x80); }, [](std::vector<DWORD> p, std::size_t) { return p; }},
    {"JunkBefore", [](Bytes& b, std::size_t at) { const Bytes junk = Random(1000, 3); b.insert(b.begin() + static_cast<long>(at), junk.begin(), junk.end()); },
     [](std::vector<DWORD> p, std::size_t k) {
         for (std::size_t i = k; i < p.size(); ++i) p[i] += 1000;
         return p;
     }},
    {"ZerosBefore", [](Bytes& b, std::size_t at) { b.insert(b.begin() + static_cast<long>(at), 1000, 0); },
     [](std::vector<DWORD> p, std::size_t k) {
         for (std::size_t i = k; i < p.size(); ++i) p[i] += 1000;
         return p;
     }},
    // The cut frame still follows the one before it.
    {"CutInTheFrame", [](Bytes& b, std::size_t at) { b.resize(at + 100); },
     [](std::vector<DWORD> p, std::size_t k) { return std::vector<DWORD>(p.begin(), p.begin() + static_cast<long>(k) + 1); }},
    {"CutInTheHeader", [](Bytes& b, std::size_t at) { b.resize(at + 2); },
     [](std::vector<DWORD> p, std::size_t k) { return std::vector<DWORD>(p.begin(), p.begin() + static_cast<long>(k)); }},
};

class IndexerDamage : public IndexerBadInput, public testing::WithParamInterface<SDamageCase> {};

TEST_P(IndexerDamage, LaterFramesAreStillListed)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    const fs::path made = test::ToolMade("cbr128.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(made.empty());
    const std::string intact = Copy(made, "intact.mp3");
    ASSERT_EQ(Pass(intact, intact + ".mvm"), S_OK);
    const std::vector<DWORD> p = Positions(intact + ".mvm", intact);
    ASSERT_GT(p.size(), 30u);

    const std::size_t k = GetParam().k;
    Bytes bytes = test::ReadBytes(intact);
    GetParam().damage(bytes, p[k]);
    const std::string damaged = m_dir.Write("damaged.mp3", bytes).string();
    ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
    ASSERT_EQ(Pass(damaged, damaged + ".mvm"), S_OK);
    EXPECT_EQ(Positions(damaged + ".mvm", damaged), GetParam().expected(p, k));
    // A range read to the end stays inside the source, a cut last frame too.
    const ComPtr<IMevoAudioDecoder> decoder = test::NewDecoder();
    ASSERT_EQ(decoder->SetIndexFile(CBstr(damaged + ".mvm").Get(), CBstr(damaged).Get()), S_OK);
    test::SRange range;
    ASSERT_EQ(decoder->Init(0, -1, &range.start, &range.stop, &range.skip), S_OK);
    EXPECT_LE(static_cast<DWORD>(range.stop), bytes.size());
    EXPECT_EQ(Names(m_dir.Path()), (std::set<std::string>{"intact.mp3", "intact.mp3.mvm", "damaged.mp3", "damaged.mp3.mvm"}));
}

INSTANTIATE_TEST_SUITE_P(MidStream, IndexerDamage, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<SDamageCase>& p) { return std::string(p.param.name); });

// Index paths the pass cannot write: the reason, the source and an older
// index at the path as they were, and no temporary left.
struct SWriteCase {
    const char* name;
    // Makes the index path in dir beside source.mp3.
    std::function<std::string(const test::CTempDir& dir)> indexPath;
    HRESULT result;
    bool fileSizeLimit = false;  // the pass runs in a child limited to 100-byte files
};

bool Shell(const test::CTempDir& dir, const std::string& command)
{
    return std::system(("cd '" + dir.Path().string() + "' && " + command).c_str()) == 0;
}

const SWriteCase kWriteCases[] = {
    {"MissingFolder", [](const test::CTempDir& d) { return d.File("missing/source.mvm"); }, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
    {"TheSource", [](const test::CTempDir& d) { return d.File("source.mp3"); }, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"SymbolicLinkToTheSource",
     [](const test::CTempDir& d) {
         Shell(d, "ln -s source.mp3 link.mvm");
         return d.File("link.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"HardLinkOfTheSource",
     [](const test::CTempDir& d) {
         Shell(d, "ln source.mp3 hard.mvm");
         return d.File("hard.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
    {"AFolder",
     [](const test::CTempDir& d) {
         fs::create_directory(d.File("folder.mvm"));
         return d.File("folder.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    // The temporary's name is shortened, so only the rename fails.
    {"NameTooLong", [](const test::CTempDir& d) { return d.File(std::string(300, 'n') + ".mvm"); },
     HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
    {"AFifo",
     [](const test::CTempDir& d) {
         Shell(d, "mkfifo fifo.mvm");
         return d.File("fifo.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
    {"OverTheFileSizeLimit",
     [](const test::CTempDir& d) {
         d.Write("source.mp3.mvm", {'o', 'l', 'd', 'e', 'r'});
         return d.File("source.mp3.mvm");
     },
     HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), true},
};

// The pass in a child process limited to files of 100 bytes, whose writes
// past that fail instead of ending it (CI runs as root, so permissions
// cannot make a write fail); the pass's result.
HRESULT PassWithFileSizeLimit(const std::string& source, const std::string& index)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return E_UNEXPECTED;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        HRESULT hr = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? E_FAIL : E_UNEXPECTED;
        ComPtr<IMevoAudioIndexer> indexer;
        if (hr == E_FAIL && CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &indexer) == S_OK &&
            indexer->SetFile(CBstr(source).Get()) == S_OK && indexer->SetIndexFile(CBstr(index).Get()) == S_OK &&
            indexer->StartIndexing() == S_OK) {
            while (indexer->GetProgress(nullptr) == S_OK) ::usleep(1000);
            ComPtr<IMevoIndexPassResult> pass;
            if (indexer.As(pass) == S_OK) pass->GetLastPassResult(&hr);
        }
        indexer.Reset();
        const bool sent = ::write(pipe[1], &hr, sizeof hr) == sizeof hr;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe[1]);
    HRESULT hr = E_UNEXPECTED;
    if (child < 0 || ::read(pipe[0], &hr, sizeof hr) != sizeof hr) hr = E_UNEXPECTED;
    ::close(pipe[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return hr;
}

class IndexerWriteFails : public IndexerBadInput, public testing::WithParamInterface<SWriteCase> {};

TEST_P(IndexerWriteFails, TheReasonAndNothingChanged)
{
    const SWriteCase& c = GetParam();
    const std::string source = m_dir.Write("source.mp3", test::Frames(100)).string();
    const std::string index = c.indexPath(m_dir);
    const std::set<std::string> before = Names(m_dir.Path());
    std::error_code ec;  // a name too long to ask about is no file
    const Bytes older = fs::is_regular_file(index, ec) ? test::ReadBytes(index) : Bytes();
    EXPECT_EQ(c.fileSizeLimit ? PassWithFileSizeLimit(source, index) : Pass(source, index), c.result);
    EXPECT_EQ(test::ReadBytes(source), test::Frames(100));
    if (fs::is_regular_file(index, ec)) {
        EXPECT_EQ(test::ReadBytes(index), older);
    }
    EXPECT_EQ(Names(m_dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(IndexPaths, IndexerWriteFails, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<SWriteCase>& p) { return std::string(p.param.name); });

// Positions past 2 GiB, beyond a signed 32-bit value, stay whole: in the
// index, read back, and as the decoder's range of the source.
class IndexerPastTwoGibibytes : public IndexerBadInput {
protected:
    static constexpr std::uint64_t kHole = (std::uint64_t{1} << 31) + 12345;

    // head, a hole of kHole bytes, tail: a sparse file.
    std::string WriteSparse(const std::string& name, const Bytes& head, const Bytes& tail) const
    {
        const std::string path = m_dir.File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        out.seekp(std::streamoff(head.size() + kHole));
        out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
        EXPECT_TRUE(out.good()) << path;
        return path;
    }

    // Indexes intact, then far, whose audio is intact's moved by shift
    // bytes; both indexes and the decoder's ranges agree but for the shift.
    void ExpectShifted(const std::string& intact, const std::string& far, std::uint64_t shift)
    {
        ASSERT_EQ(Pass(intact, intact + ".mvm"), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
        ASSERT_EQ(Pass(far, far + ".mvm"), S_OK);
        std::vector<DWORD> expected = Positions(intact + ".mvm", intact);
        ASSERT_FALSE(expected.empty());
        for (DWORD& p : expected) p = static_cast<DWORD>(p + shift);
        ASSERT_GT(expected.front(), 0x80000000u);
        EXPECT_EQ(Positions(far + ".mvm", far), expected);

        for (const double start : {0.0, 0.5}) {
            test::SRange ranges[2];
            for (int i = 0; i < 2; ++i) {
                const ComPtr<IMevoAudioDecoder> decoder = test::NewDecoder();
                const std::string source = i == 0 ? intact : far;
                ASSERT_EQ(decoder->SetIndexFile(CBstr(source + ".mvm").Get(), CBstr(source).Get()), S_OK);
                ASSERT_EQ(decoder->Init(start, -1, &ranges[i].start, &ranges[i].stop, &ranges[i].skip), S_OK);
            }
            EXPECT_EQ(static_cast<DWORD>(ranges[1].start), static_cast<DWORD>(ranges[0].start) + shift) << start;
            EXPECT_EQ(static_cast<DWORD>(ranges[1].stop), static_cast<DWORD>(ranges[0].stop) + shift) << start;
            EXPECT_EQ(ranges[1].skip, ranges[0].skip) << start;
        }
    }
};

void PutLittleEndian(Bytes& to, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// MPEG audio in WAV behind a chunk of 2 GiB: the reader skips it, and the
// stream's positions become file positions past it.
TEST_F(IndexerPastTwoGibibytes, MpegAudioInWaveAfterALargeChunk)
{
    MEVO_SKIP_WITHOUT("sox", "ffmpeg");
    const fs::path made = test::ToolMade("mp3.wav", "ffmpeg -v error -y -i {wav} -c:a libmp3lame -b:a 128k -f wav {out}");
    ASSERT_FALSE(made.empty());
    const std::string intact = Copy(made, "intact.wav");
    const Bytes bytes = test::ReadBytes(intact);
    test::SWaveParts parts;
    ASSERT_TRUE(test::SplitWave(bytes, parts));
    Bytes dataHeader = {'d', 'a', 't', 'a'};
    PutLittleEndian(dataHeader, parts.data.size(), 4);
    const auto dataAt = std::search(bytes.begin(), bytes.end(), dataHeader.begin(), dataHeader.end());
    ASSERT_NE(dataAt, bytes.end());

    Bytes head = {'R', 'I', 'F', 'F'};
    const std::uint64_t riffSize = 4 + 8 + parts.format.size() + 8 + kHole + 8 + parts.data.size();
    ASSERT_EQ(parts.format.size() % 2, 0u);
    PutLittleEndian(head, riffSize, 4);
    test::Append(head, "WAVEfmt ");
    PutLittleEndian(head, parts.format.size(), 4);
    test::Append(head, parts.format);
    test::Append(head, "JUNK");
    PutLittleEndian(head, kHole, 4);
    Bytes tail = dataHeader;
    test::Append(tail, parts.data);
    const std::string far = WriteSparse("far.wav", head, tail);
    const std::uint64_t intactData = static_cast<std::uint64_t>(dataAt - bytes.begin());
    ExpectShifted(intact, far, head.size() + kHole - intactData);
}

// A plain MPEG audio file past 2 GiB: the scan itself walks there.
TEST_F(IndexerPastTwoGibibytes, MpegAudioFileAfterTwoGibibytesOfZeros)
{
    if (!std::getenv("MEVO_LONG_TESTS")) GTEST_SKIP() << "set MEVO_LONG_TESTS=1 to scan 2 GiB of zeros";
    MEVO_SKIP_WITHOUT("sox", "lame");
    const fs::path made = test::ToolMade("cbr128.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(made.empty());
    const std::string intact = Copy(made, "intact.mp3");
    const std::string far = WriteSparse("far.mp3", {}, test::ReadBytes(intact));
    ExpectShifted(intact, far, kHole);
}

}  // namespace
}  // namespace mevo

namespace mevo_test {
namespace {

// mevo index on the same inputs: exit code 1, a line naming the file and the
// reason, and nothing left beside the file but what was there.
struct SMevoCase {
    const char* name;
    // Makes in.mp3 in dir; the arguments after "index".
    std::function<std::string(const fs::path& dir)> arrange;
    const char* reason;
    const char* shell = "";  // run before mevo in its subshell
};

void WriteFile(const fs::path& path, const mevo::test::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// in.mp3 of count frames; its quoted path.
std::string Frames(const fs::path& dir, std::size_t count)
{
    WriteFile(dir / "in.mp3", mevo::test::Frames(count));
    return Quote(dir / "in.mp3");
}

const SMevoCase kMevoCases[] = {
    {"RandomBytes",
     [](const fs::path& dir) {
         WriteFile(dir / "in.mp3", mevo::Random(100000, 5));
         return Quote(dir / "in.mp3");
     },
     "in.mp3: no MPEG audio frames found (no frame header is followed by another)"},
    {"FreeFormat",
     [](const fs::path& dir) {
         const fs::path made = mevo::test::ToolMade("free.mp3", "lame --quiet --freeformat -b 200 {wav} {out}");
         if (!made.empty()) fs::copy_file(made, dir / "in.mp3");
         return Quote(dir / "in.mp3");
     },
     "in.mp3: no MPEG audio frames found (free-format audio, whose headers give no frame length)"},
    {"AFolder",
     [](const fs::path& dir) {
         fs::create_directory(dir / "in.mp3");
         return Quote(dir / "in.mp3");
     },
     "in.mp3: cannot open (that is a folder)"},
    {"AFifo",
     [](const fs::path& dir) {
         EXPECT_EQ(std::system(("mkfifo " + Quote(dir / "in.mp3")).c_str()), 0);
         return Quote(dir / "in.mp3");
     },
     "in.mp3: cannot open (that is no regular file)"},
    // 16-bit PCM, mono, 8 kHz: a stream the parser describes, not MPEG audio.
    {"PcmWave",
     [](const fs::path& dir) {
         mevo::test::Bytes wave;
         mevo::test::Append(wave, "RIFF");
         mevo::test::AppendLittleEndian(wave, 36 + 100);
         mevo::test::Append(wave, "WAVEfmt ");
         for (const std::uint32_t word : {16u, 0x00010001u, 8000u, 16000u, 0x00100002u}) mevo::test::AppendLittleEndian(wave, word);
         mevo::test::Append(wave, "data");
         mevo::test::AppendLittleEndian(wave, 100);
         wave.resize(wave.size() + 100);
         WriteFile(dir / "in.wav", wave);
         return Quote(dir / "in.wav");
     },
     "in.wav: cannot be indexed (its audio stream is not MPEG audio)"},
    {"FourGibibytes",
     [](const fs::path& dir) {
         const std::string in = Frames(dir, 10);
         fs::resize_file(dir / "in.mp3", (std::uint64_t{1} << 32) + 1);  // sparse
         return in;
     },
     "in.mp3: cannot be indexed (4 GiB or more, beyond the 32-bit positions of a frame index)"},
    {"IndexIsTheSource", [](const fs::path& dir) { return Frames(dir, 10) + " --index " + Quote(dir / "in.mp3"); },
     "in.mp3 (that is the file itself)"},
    {"IndexLinksToTheSource",
     [](const fs::path& dir) {
         fs::create_symlink("in.mp3", dir / "link.mvm");
         return Frames(dir, 10) + " --index " + Quote(dir / "link.mvm");
     },
     "link.mvm (that is the file itself)"},
    {"MissingFolder", [](const fs::path& dir) { return Frames(dir, 10) + " --index " + Quote(dir / "missing/in.mvm"); },
     "missing/in.mvm (no such folder)"},
    {"NameTooLong", [](const fs::path& dir) { return Frames(dir, 10) + " --index " + Quote(dir / (std::string(300, 'n') + ".mvm")); },
     "nnn.mvm (the name is too long)"},
    {"IndexIsAFifo",
     [](const fs::path& dir) {
         EXPECT_EQ(std::system(("mkfifo " + Quote(dir / "fifo.mvm")).c_str()), 0);
         return Frames(dir, 10) + " --index " + Quote(dir / "fifo.mvm");
     },
     "fifo.mvm (that is no regular file)"},
    // 40 KB of index where files of 20 KiB may be written.
    {"OverTheFileSizeLimit",
     [](const fs::path& dir) {
         WriteFile(dir / "in.mp3.mvm", {'o', 'l', 'd'});
         return Frames(dir, 10000);
     },
     "in.mp3.mvm (the file-size limit was reached)", "ulimit -f 20; "},
};

class MevoIndexBadInput : public Mevo, public testing::WithParamInterface<SMevoCase> {
protected:
    // The folder's names, with those of the runs' own files.
    std::set<std::string> Names() const
    {
        std::set<std::string> names = mevo::Names(Path(""));
        names.insert({"stdout", "stderr", "run.sh"});
        return names;
    }
};

TEST_P(MevoIndexBadInput, FailsWithTheReasonAndLeavesNothing)
{
    const SMevoCase& c = GetParam();
    if (std::string(c.name) == "FreeFormat") MEVO_SKIP_WITHOUT("sox", "lame");
    const std::string arguments = c.arrange(Path(""));
    const std::set<std::string> before = Names();
    const fs::path older = Path("in.mp3.mvm");
    const mevo::test::Bytes olderBytes = fs::exists(older) ? mevo::test::ReadBytes(older) : mevo::test::Bytes();
    const Outcome r = RunLine("(" + std::string(c.shell) + "exec " + Program() + " index " + arguments + ")");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(Names(), before);
    if (!olderBytes.empty()) {
        EXPECT_EQ(mevo::test::ReadBytes(older), olderBytes);
    }
}

// A file cut in a frame, as a download stopped short leaves it, is indexed
// and decodes up to the cut.
using MevoDecodeCutFile = Mevo;

TEST_F(MevoDecodeCutFile, IndexedAndDecodedUpToTheCut)
{
    MEVO_SKIP_WITHOUT("sox", "lame");
    const fs::path made = mevo::test::ToolMade("cbr128.mp3", "lame --quiet -b 128 {wav} {out}");
    ASSERT_FALSE(made.empty());
    WriteFile(Path("cut.mp3"), mevo::Cut(mevo::test::ReadBytes(made), 10000));
    const Outcome r = Run("decode " + Quoted("cut.mp3") + " -o " + Quoted("cut.wav"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("cut.mp3.mvm")));
    EXPECT_GT(fs::file_size(Path("cut.wav")), 44u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MevoIndexBadInput, testing::ValuesIn(kMevoCases),
                         [](const testing::TestParamInfo<SMevoCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mevo_test
