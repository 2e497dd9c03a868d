// The two files of the worked example, index.htm and logo.gif (16 and 17
// bytes): a text with a quote, a backslash and a CR LF, and a binary of
// every byte below 0x11.
#pragma once

#include <string>

namespace testing_support {

const std::string kIndexHtm = "<b>\"Hi\"</b>\r\na\\b";
const std::string kLogoGif(
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 17);

}  // namespace testing_support
