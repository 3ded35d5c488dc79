// Measuring one file: per channel the peak, mean and RMS levels and the DC
// offset, through one converter's statistics, and the BS.1770 integrated
// loudness, through a second converter feeding the loudness meter. Both
// read the same chunks; with splitWork they measure each chunk at once on
// two threads.
#pragma once

#include <mevoaudec/wave_format.h>

#include "exit_codes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mevo::cli {

class CProgressBar;

struct ChannelLevels {
    double peakDb = 0;  // dBFS; -999 is silence
    double meanDb = 0;  // mean magnitude, dBFS
    double rmsDb = 0;   // dBFS
    double dc = 0;      // mean sample value, in full-scale units
};

struct FileAnalysis {
    std::string path;
    WAVEFORMATEX format{};
    std::uint64_t frames = 0;
    double seconds = 0;
    std::vector<ChannelLevels> channels;  // empty when the file holds no frames
    std::optional<double> loudnessLufs;   // empty when not measured or below the gate
    std::string loudnessNote;             // why there is no loudness figure
    std::string warning;                  // measured, but the file is not whole
    std::string error;                    // non-empty when the file could not be measured
    ExitCode code = kExitOk;
};

// Never throws: failures land in error and code.
FileAnalysis AnalyzeFile(const std::string& path, bool splitWork, CProgressBar* progress);

// Every file, in parallel one per core, with a progress bar over all of
// them; the results in the order of paths.
std::vector<FileAnalysis> AnalyzeFiles(const std::vector<std::string>& paths);

}  // namespace mevo::cli
