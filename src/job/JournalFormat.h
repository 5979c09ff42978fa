#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The format of a job's journal (dataDir/jobs/*.job), shared by the job that writes it (WorkFiles) and the
// one that cleans up after it (recoverInterruptedJobs). Not for use outside src/job.
namespace lindquay::journal {

inline constexpr std::string_view kSuffix = ".job";
inline constexpr std::size_t kBlock = 1 << 20;

// Journal fields are separated by TAB and records by LF; both may occur in a path.
std::string escape(std::string_view field);
std::vector<std::string> splitFields(std::string_view line);

// Journals name files absolutely: the job that cleans up may run in another folder.
std::filesystem::path absolutePath(const std::filesystem::path& path);

} // namespace lindquay::journal
