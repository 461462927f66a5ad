// Numbers given as text on a command line. Each parser accepts the whole text or nothing, and
// its error names the option and says what was wanted, so a usage error points at the culprit.
#pragma once

#include <string>

#include "common/status.h"

namespace scenara {

// A finite decimal number in [min, max]; "nan", "inf", "1e309" and trailing text are refused.
// The error's file is empty; its reason reads "--OPTION: ...".
Result<double> ParseNumberOption(const std::string& option, const std::string& text, double min,
                                 double max);

// A whole number in [min, max].
Result<long> ParseCountOption(const std::string& option, const std::string& text, long min,
                              long max);

}  // namespace scenara
