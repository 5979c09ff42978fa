#pragma once

#include <string>
#include <string_view>

namespace lindquay::cli {

// A file name as a terminal may show it: unchanged when it holds only printable characters; otherwise quoted
// as GNU ls and bash quote it, $'...' with \e, \n, \t, \r, \\, \' and \xHH for the other control bytes and
// for bytes that are not UTF-8, so that a name cannot move the cursor, change colours or pass for another.
std::string quotedName(std::string_view name);

// A message for the terminal: every name in it between “ and ” that needs quoting is quoted by quotedName,
// and any other control character but the line end shows as \xHH. Text without them comes back unchanged.
std::string terminalText(std::string_view message);

} // namespace lindquay::cli
