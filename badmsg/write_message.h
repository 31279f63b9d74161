// Writing one empty echomail message into the bad-mail directory, where the
// area manager finds it and creates the area.
#pragma once

#include <cstdint>
#include <string>

#include "badmsg/msg_header.h"
#include "badmsg/settings.h"
#include "platform/clock.h"

namespace badmsg {

// The number of the first message in an empty directory.
constexpr std::uint32_t kFirstNumber = 1;

// Stands for a number when none is left: 4294967295 was taken, and the
// count never wraps to begin again among old messages.
constexpr std::uint32_t kNoNumberLeft = 0;

// The header of the message for `settings` written at `time`; the address
// fields keep the low 16 bits of the addresses.
MsgHeader make_header(const WriterSettings& settings,
                      const platform::LocalTime& time);

// The message text, lines ended by CR, with its final NUL.
std::string message_text(const WriterSettings& settings);

// The path of message `number` in the BadArea directory, with the message
// extension. Precondition: bad_area_dir is set.
std::string message_path(const WriterSettings& settings, std::uint32_t number);

// Returns the number for a new message: kFirstNumber when `pattern` finds no
// entry, else one above the highest leading number of the names found (an
// entry without one counts as kFirstNumber). Returns kNoNumberLeft when that
// highest number is 4294967295. A directory that cannot be read finds
// nothing.
std::uint32_t next_message_number(const std::string& pattern);

// Creates the message file under `number`, or under the next number
// whenever another writer has taken the name meanwhile; an existing file is
// never touched. Returns kExitDone, or prints "Error writing file <path>
// (code <errno>)" and returns kExitWriteFailed. With kNoNumberLeft, or when
// the names run out past 4294967295, the path is that of 4294967295 and the
// code EOVERFLOW. The message appears under its name only whole and on the
// disk: a failed write leaves nothing behind.
int write_message_file(const WriterSettings& settings, std::uint32_t number);

// next_message_number, then write_message_file.
int write_empty_message(const WriterSettings& settings,
                        const std::string& pattern);

}  // namespace badmsg
