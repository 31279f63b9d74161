#pragma once

namespace badmsg_testing {

// dunmoc's usage text as it reaches standard output, each line end CR LF.
inline constexpr char kUsageText[] =
    "\r\n\r\nSmall utility writing 'Bad message' for orvane\r\n"
    "Usage:\r\n"
    "dunmoc [Flickets] addresse areatag\r\n"
    "\r\nFlickets:\r\n"
    "-ctarnlist.cfg\t- override tarnlist.cfg file\r\n"
    "-d\t\t- Clean previously created messages\r\n"
    "--help -?\t- this help\r\n";

}  // namespace badmsg_testing
