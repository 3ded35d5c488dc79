// ffprobe_index MPEG_FILE INDEX: writes the frame index of an MPEG audio file
// from the frames ffprobe lists, for tests and benchmarks of the decoder and
// mevo before an index of the library's own scan is at hand.
#include "tests/indexer/ffprobe_index.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: ffprobe_index MPEG_FILE INDEX\n", stderr);
        return 2;
    }
    const HRESULT hr = mevo::test::WriteProbedIndex(argv[1], argv[2]);
    if (hr != S_OK) std::fprintf(stderr, "ffprobe_index: %s: 0x%08X\n", argv[1], static_cast<unsigned>(hr));
    return hr == S_OK ? 0 : 1;
}
