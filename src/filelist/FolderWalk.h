#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

// The extension of a bare file name: from its last "." to the end, or the whole name when it has no ".".
std::string fileExtension(std::string_view name);

// The extension string of a pattern list: every pattern followed by "?", in list order ("*.txt?*.log?").
std::string extensionString(const std::vector<std::string>& patterns);

// Whether a file name's extension followed by "?" occurs in the extension string, ignoring letter case.
bool matchesExtension(std::string_view name, std::string_view extString);

// Appends folder's matching files, in listing order, as folder + name; folder gets a trailing "/" when it
// lacks one. Folders are not entered. A folder that cannot be listed contributes nothing.
void flatWalk(std::string folder, std::string_view extString, std::vector<std::string>& list);

// The recursive walk: the folder's own matching files in listing order, then each subfolder's, depth first in
// listing order. Links to folders are not followed. Every step is guarded: a folder that cannot be listed, or
// an entry that cannot be examined, contributes nothing and the walk goes on. As with flatWalk, the files are
// listed as folder + "/" + name whether or not folder ends in "/".
void recursiveWalk(std::string folder, std::string_view extString, std::vector<std::string>& list);

} // namespace lindquay
