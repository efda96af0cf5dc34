#pragma once

// The rules of paths: the platform's separator, joining, and which names may stand between two
// separators. A title becomes a file name only under these rules, so that it never leaves its
// directory and never names a device.

#include <string_view>

#include "core/byte_text.h"

namespace lumora {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The longest name one directory entry may have, in bytes of its native (UTF-8) form.
inline constexpr int kMaxNameBytes = 255;

// The order of a file box: ASCII letters without regard to case ("alpha.rar" before
// "Zeta.rar"), every other byte by its value; a double-byte character is never folded, whatever
// its trail byte.
bool fileBoxOrder(const ByteText& a, const ByteText& b);

// a, the separator, b.
ByteText joinPath(const ByteText& a, const ByteText& b);

// A decoded (UTF-8) name that may stand between two separators: not empty, not "." or "..", no
// separator of either platform, no control character, none of <>:"|?*, no reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension or trailing spaces) and not longer
// than the file system allows.
bool isSafeNameComponent(std::string_view utf8Name);

// The name a GBK title gives the novel's files: each character the name rules refuse that has a
// full-width form, one of ?:"<>|*/\, becomes that form (？：＂＜＞｜＊／＼, all in GBK), so that
// ordinary titles such as "谁是凶手?" name a file. Everything else stays, so the name may still be
// refused (a control character, a device name, too long); text that is no GBK stays as it is.
ByteText fullWidthFileName(const ByteText& title);
// The other way, for a title taken back from a file name: every full-width form of those nine
// characters becomes the character itself. A title that held the full-width form itself cannot
// be told apart; a caller tries the name as it is first.
ByteText halfWidthTitle(const ByteText& fileName);

// A GBK title made into a name that isSafeNameComponent accepts, for proposing it as a file
// name: every byte that no name may hold (a line break, a separator, one of <>:"|?*, a byte that
// begins no character) becomes "_", trailing spaces and dots and leading spaces go, a device name
// or "." gets a leading "_", and whole characters are cut from the end until the name, with
// reservedBytes more (room for an extension), fits a directory entry. Empty stays empty.
ByteText savableFileName(const ByteText& title, int reservedBytes = 0);

}  // namespace lumora
