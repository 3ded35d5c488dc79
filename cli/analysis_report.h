// The results of mevo analyze as text for a reader or as JSON for a program.
#pragma once

#include "file_analysis.h"

#include <string>
#include <vector>

namespace mevo::cli {

std::string AnalysisText(const FileAnalysis& analysis);
// {"files": [...]} with every file, measured or failed.
std::string AnalysisJson(const std::vector<FileAnalysis>& analyses);

}  // namespace mevo::cli
