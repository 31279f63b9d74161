// The exit codes of dunmoc, which the calling batch file tests.
#pragma once

namespace badmsg {

constexpr int kExitDone = 0;
constexpr int kExitNoConfig = 1;     // the configuration file cannot be read
constexpr int kExitBadConfig = 2;    // a wrong line, or no BadArea line
constexpr int kExitUsage = 3;        // usage text, or arguments missing
constexpr int kExitWriteFailed = 4;  // the message file was not written
constexpr int kExitNoMemory = 5;
constexpr int kExitScanMisuse = 255;  // find_next without find_first

}  // namespace badmsg
