#pragma once

#include "job/Preview.h"
#include "textio/LineReader.h"

#include <filesystem>
#include <string_view>

namespace lindquay {

// In a preview of lines put in another order: each line as it would be written, set beside the file's own
// line at its place, read again from the start.
class PlacePreview
{
public:
    PlacePreview(FileChanges& changes, const std::filesystem::path& path, const FormChoice& choice)
        : changes_(changes), again_(path, choice)
    {
    }
    void line(std::string_view now, Terminator end)
    {
        std::string_view old;
        if (!again_.next(old))
            changes_.added(now, end);
        else if (old == now && again_.terminator() == end)
            changes_.kept(old, end);
        else
            changes_.changed(old, again_.terminator(), now, end);
    }
    // The file's lines beyond the last one written.
    void finish()
    {
        std::string_view old;
        while (again_.next(old))
            changes_.removed(old, again_.terminator());
    }

private:
    FileChanges& changes_;
    LineReader again_;
};

} // namespace lindquay
