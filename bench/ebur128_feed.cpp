// The floor for `mevo analyze`: a WAV file read through libsndfile as float
// frames and fed to libebur128 (integrated loudness only), nothing else.
// Built and run by mevo_analyze_bench.sh.
#include <ebur128.h>
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ebur128_feed FILE.wav\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    ebur128_state* state = ebur128_init(unsigned(info.channels), static_cast<unsigned long>(info.samplerate), EBUR128_MODE_I);
    constexpr sf_count_t kFrames = 65536;
    std::vector<float> block(std::size_t(kFrames * info.channels));
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), kFrames)) > 0;)
        ebur128_add_frames_float(state, block.data(), std::size_t(n));
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    std::printf("%s: %.1f LUFS\n", argv[1], loudness);
    ebur128_destroy(&state);
    sf_close(file);
    return 0;
}
