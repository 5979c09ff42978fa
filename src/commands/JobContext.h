#pragma once

#include "job/JobControl.h"
#include "job/JobRecord.h"
#include "textio/FileForm.h"
#include "textio/LineWriter.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lindquay {

class WorkFiles;

// How many files a walk may work on at once.
inline constexpr unsigned kMaxJobs = 16;

// Everything a job is given besides its panel; the progress callback and the cancel flag come with
// JobControl.
struct JobContext : JobControl
{
    std::vector<std::string> files; // full paths, in list order
    std::filesystem::path dataDir;  // the job's temporary files, kept copies and the line database
    // The encoding to read files in: "auto" (each file's own, found), or one that applies to all (see
    // FormChoice::encoding).
    std::string encoding = "auto";
    // The line end of every written line; nullopt keeps each file's own.
    std::optional<LineEnding> lineEnding;
    // How many files Delete lines, Find lines and Line head and tail work on at once: 0 for one per core,
    // else 1 to kMaxJobs.
    unsigned jobs = 0;
    // The status line: the step of Remove duplicates and Sort lines, the files in work of a walk over
    // several at once. Called on the job's thread.
    std::function<void(const std::string&)> onStatus;

    void reportStatus(const std::string& text) const
    {
        if (onStatus)
            onStatus(text);
    }

    // What undo needs and the report's figures, made anew by runJob for every job. A job's copies of old
    // content stay within undoCopyLimit bytes.
    std::shared_ptr<JobRecord> record;
    std::uint64_t undoCopyLimit = kDefaultUndoCopyLimit;
    bool keepForUndo = true; // false: this job keeps nothing, and the last record stays as it is
    JobRecord* recorder() const { return record.get(); }
    // The figures of one listed file, with the encoding and line end the job uses for it (form: as found for
    // the file); fileDone hands them in.
    FileFigures figures(std::size_t index, const std::string& path, const FileForm* form = nullptr) const;
    void fileDone(FileFigures figures) const
    {
        if (record)
            record->fileDone(std::move(figures));
    }

    // The job's own temporary files and kept copies in dataDir: made when first needed, ended by runJob with
    // the job (which removes what is left of them).
    WorkFiles& work() const;
    void endWork() { work_.reset(); }
    mutable std::shared_ptr<WorkFiles> work_;

    FormChoice formChoice() const
    {
        FormChoice choice;
        choice.encoding = encoding;
        choice.lineEnding = lineEnding;
        return choice;
    }
    // The codec of the lines of a file in form, made once per job for each encoding, for the job's own thread
    // (a walk's workers have their own: PerEncoding). Throws EncodingError for a name it cannot use.
    const TextCodec& codecFor(const FileForm& form) const { return codecNamed(form.codec); }
    // The codec for what the job's checks convert before any file has been read: the one encoding chosen, or
    // UTF-8 when each file's own is found (all that "auto" may find can hold any character) and for UTF-16
    // (whose files the commands see as UTF-8).
    const TextCodec& chosenCodec() const { return codecNamed(codecNameOf(encoding)); }

private:
    const TextCodec& codecNamed(const std::string& name) const;
    std::shared_ptr<std::map<std::string, std::unique_ptr<TextCodec>>> codecs_ =
        std::make_shared<std::map<std::string, std::unique_ptr<TextCodec>>>();
};

} // namespace lindquay
