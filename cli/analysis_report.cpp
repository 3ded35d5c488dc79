/*
 * Turns finished measurements into two reports, a text block for one file and one JSON document
 * for a whole list. Both walk the channels in stored order and name them by position, and both
 * treat levels at or below one floor as silence, each in its own notation. The text form does not
 * look at the error field, so its caller passes measured files. The JSON form takes failed files
 * too and writes a shorter object for them.
 */
#include "analysis_report.h"

#include "json_writer.h"
#include "wave_source.h"

#include <cmath>
#include <cstdio>

namespace mevo::cli {
namespace {

// Levels at or below this count as silence. Decibels and JsonDecibels compare against the same
// bound, so text and JSON agree on which channels are silent.
constexpr double kFloorDb = -999;

// The count decides first: a lone channel 0 is "mono", while channel 0 of two is "left". Every
// later index comes out as "right".
const char* ChannelName(std::size_t channel, std::size_t count)
{
    if (count == 1) return "mono";
    return channel == 0 ? "left" : "right";
}

std::string Decibels(double db)
{
    if (db <= kFloorDb) return "-inf";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// A DC offset below half the last printed digit shows as 0, not as -0.000000.
double Printable(double dc) { return std::fabs(dc) < 5e-7 ? 0.0 : dc; }

std::optional<double> JsonDecibels(double db)
{
    // JSON has no infinity, so silence is passed on as an absent value instead of the number -999.
    if (db <= kFloorDb) return std::nullopt;
    return db;
}

}  // namespace

std::string AnalysisText(const FileAnalysis& a)
{
    // The path stays out of this fixed buffer and goes straight into the string, so its length
    // cannot cut the line short.
    char line[256];
    std::string text = a.path + "\n";
    std::snprintf(line, sizeof line, "  %s, %u channel%s, %u Hz, %.3f s (%llu frames)\n",
                  DescribeSampleType(a.format).c_str(), unsigned(a.format.nChannels),
                  a.format.nChannels == 1 ? "" : "s", unsigned(a.format.nSamplesPerSec), a.seconds,
                  static_cast<unsigned long long>(a.frames));
    text += line;
    if (!a.channels.empty()) {
        text += "  channel   peak dBFS  mean dBFS   RMS dBFS         DC\n";
        for (std::size_t c = 0; c < a.channels.size(); ++c) {
            const ChannelLevels& l = a.channels[c];
            std::snprintf(line, sizeof line, "  %-7s %11s %10s %10s %+10.6f\n", ChannelName(c, a.channels.size()),
                          Decibels(l.peakDb).c_str(), Decibels(l.meanDb).c_str(), Decibels(l.rmsDb).c_str(), Printable(l.dc));
            text += line;
        }
    }
    if (a.loudnessLufs) {
        std::snprintf(line, sizeof line, "  integrated loudness (BS.1770): %.1f LUFS\n", *a.loudnessLufs);
        text += line;
    } else {
        text += "  integrated loudness (BS.1770): " + a.loudnessNote + "\n";
    }
    return text;
}

std::string AnalysisJson(const std::vector<FileAnalysis>& analyses)
{
    CJsonWriter json;
    json.BeginObject();
    json.BeginArray("files");
    for (const auto& a : analyses) {
        json.BeginObject();
        json.String("file", a.path);
        // A failed file has no levels to show. Its object must be closed before the continue, or
        // the next file would nest inside it.
        if (!a.error.empty()) {
            json.String("error", a.error);
            json.EndObject();
            continue;
        }
        if (!a.warning.empty()) json.String("warning", a.warning);
        json.String("sample_type", DescribeSampleType(a.format));
        json.Number("channel_count", a.format.nChannels);
        json.Number("sample_rate_hz", a.format.nSamplesPerSec);
        json.Number("frames", double(a.frames));
        json.Number("duration_s", a.seconds);
        json.BeginArray("channels");
        for (std::size_t c = 0; c < a.channels.size(); ++c) {
            const ChannelLevels& l = a.channels[c];
            json.BeginObject();
            json.String("channel", ChannelName(c, a.channels.size()));
            json.Number("peak_dbfs", JsonDecibels(l.peakDb));
            json.Number("mean_dbfs", JsonDecibels(l.meanDb));
            json.Number("rms_dbfs", JsonDecibels(l.rmsDb));
            // Unlike the text table, which rounds through Printable, this passes the offset on
            // unrounded.
            json.Number("dc", l.dc);
            json.EndObject();
        }
        json.EndArray();
        json.Number("integrated_loudness_lufs", a.loudnessLufs);
        if (!a.loudnessLufs) json.String("loudness_note", a.loudnessNote);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text();
}

}  // namespace mevo::cli
