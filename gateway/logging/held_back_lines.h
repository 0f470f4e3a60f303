#ifndef GATEWAY_LOGGING_HELD_BACK_LINES_H_
#define GATEWAY_LOGGING_HELD_BACK_LINES_H_

#include <string_view>

namespace peergate {

// Whether a line of the media library's is one that says nothing about this
// system, by the file that writes it and the start of its text; the writer
// holds those back below verbose. docs/operating.md lists them with why.
bool IsHeldBack(std::string_view file, std::string_view message);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_HELD_BACK_LINES_H_
