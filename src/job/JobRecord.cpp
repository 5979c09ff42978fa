#include "job/JobRecord.h"

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/ThreadGroup.h"
#include "textio/FileError.h"
#include "textio/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace lindquay {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kRecordName = "record.json";
constexpr const char* kJournalName = "journal";

std::string newId()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
    const std::tm local = platform::localTime(seconds);
    char text[80];
    const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    std::snprintf(text + n, sizeof text - n, "-%09lld-%lld-%04x", static_cast<long long>(nanos),
                  static_cast<long long>(platform::processId()),
                  static_cast<unsigned>(std::random_device{}() & 0xFFFF));
    return text;
}

// Paths are bytes; JSON strings are UTF-8. A path that is not valid UTF-8 is kept as hex digits.
json encodePath(const fs::path& path)
{
    const std::string bytes = platform::textOf(path);
    if (utf8::isValid(bytes))
        return bytes;
    static const char* hex = "0123456789abcdef";
    std::string digits;
    for (const unsigned char c : bytes) {
        digits += hex[c >> 4];
        digits += hex[c & 0xF];
    }
    return json{{"hex", digits}};
}

fs::path decodePath(const json& j)
{
    if (j.is_string())
        return platform::pathOf(j.get<std::string>());
    const std::string digits = j.at("hex").get<std::string>();
    std::string bytes;
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1]));
    return platform::pathOf(bytes);
}

json stateJson(const FileState& s)
{
    return {{"device", s.device}, {"inode", s.inode}, {"size", s.size}, {"mtimeNs", s.mtimeNs}};
}

FileState stateFrom(const json& j)
{
    return {j.at("device").get<std::uint64_t>(), j.at("inode").get<std::uint64_t>(),
            j.at("size").get<std::int64_t>(), j.at("mtimeNs").get<std::int64_t>()};
}

json entryJson(const RecordEntry& e)
{
    json j = {{"kind", e.kind == RecordEntry::Kind::Created ? "created" : "replaced"},
              {"path", encodePath(e.path)},
              {"after", stateJson(e.after)}};
    if (const auto& a = e.afterAccess)
        j["afterAccess"] = {{"mode", a->mode}, {"uid", a->uid}, {"gid", a->gid}, {"acl", a->acl}};
    if (e.kind == RecordEntry::Kind::Replaced) {
        j["kept"] = encodePath(e.kept);
        j["keptByLink"] = e.keptByLink;
        j["keptState"] = stateJson(e.keptState);
        j["mode"] = e.mode;
        j["uid"] = e.uid;
        j["gid"] = e.gid;
        j["mtimeNs"] = e.mtimeNs;
    }
    return j;
}

RecordEntry entryFrom(const json& j)
{
    RecordEntry e;
    e.kind = j.at("kind").get<std::string>() == "created" ? RecordEntry::Kind::Created
                                                          : RecordEntry::Kind::Replaced;
    e.path = decodePath(j.at("path"));
    e.after = stateFrom(j.at("after"));
    if (const auto a = j.find("afterAccess"); a != j.end())
        e.afterAccess = AccessState{a->at("mode").get<std::uint32_t>(), a->at("uid").get<std::uint32_t>(),
                                    a->at("gid").get<std::uint32_t>(), a->at("acl").get<bool>()};
    if (e.kind == RecordEntry::Kind::Replaced) {
        e.kept = decodePath(j.at("kept"));
        e.keptByLink = j.at("keptByLink").get<bool>();
        e.keptState = stateFrom(j.at("keptState"));
        e.mode = j.at("mode").get<std::uint32_t>();
        e.uid = j.at("uid").get<std::uint32_t>();
        e.gid = j.at("gid").get<std::uint32_t>();
        e.mtimeNs = j.at("mtimeNs").get<std::int64_t>();
    }
    return e;
}

} // namespace

// The files of a record in the order of their first change, each once.
class RecordEntryList
{
public:
    // Adds entry: a file already there keeps its first kind and old content and takes the new state. Returns
    // whether the file is new to the list.
    bool merge(RecordEntry entry)
    {
        const auto [at, added] = index_.try_emplace(platform::textOf(entry.path), entries_.size());
        if (!added) {
            entries_[at->second].after = entry.after;
            return false;
        }
        entries_.push_back(std::move(entry));
        return true;
    }
    const std::vector<RecordEntry>& entries() const { return entries_; }

private:
    std::vector<RecordEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

namespace {

std::error_code writeAll(const FileDescriptor& fd, std::string_view bytes)
{
    return platform::writeAll(fd, bytes.data(), bytes.size());
}

const char* const kNotMine = "它不属于当前用户，不予采信";

// The whole of a record or a journal in the data folder: a symlink there is refused, and so is a file that
// someone else made.
std::string readAll(const fs::path& path)
{
    std::error_code ec;
    platform::FileStatus st;
    const platform::Folder folder = platform::Folder::open(path.parent_path(), ec);
    const FileDescriptor fd = folder ? folder.openForReading(path.filename(), st, ec) : FileDescriptor();
    if (!fd || ec)
        FileError::fromErrorCode("读取撤销记录", path, ec);
    if (st.kind != platform::FileKind::Regular)
        throw FileError("读取撤销记录", path, "它不是普通文件，不予采信");
    if (st.access.owner != platform::currentUserId())
        throw FileError("读取撤销记录", path, kNotMine);
    std::string text;
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = platform::readAt(fd, text.size(), buf, sizeof buf, ec);
        if (ec)
            FileError::fromErrorCode("读取撤销记录", path, ec);
        if (n == 0)
            return text;
        text.append(buf, n);
    }
}

// Copies from's bytes into the new file to (mode 0600) and makes them durable. Returns the failure, if any; a
// failed copy is removed.
std::error_code copyContent(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    const FileDescriptor in = platform::openForReading(from, ec);
    if (!in)
        return ec;
    FileDescriptor out = platform::createNew(to, 0600, ec);
    if (!out)
        return ec;
    platform::copyContent(in, out, ec);
    if (!ec)
        ec = platform::syncData(out);
    if (const std::error_code closed = out.close(); !ec)
        ec = closed;
    if (ec)
        platform::removeFile(to);
    return ec;
}

std::string quoted(const fs::path& path)
{
    return "“" + platform::textOf(path) + "”";
}

// Writes text as dataDir's record, whole or not at all, and makes it durable.
void writeRecordFile(const fs::path& dataDir, const std::string& text)
{
    const fs::path partName = std::string(kRecordName) + ".part";
    std::error_code ec;
    const platform::Folder folder = platform::Folder::open(undoFolder(dataDir), ec);
    if (!folder)
        FileError::fromErrorCode("保存撤销记录", undoFolder(dataDir), ec);
    const fs::path part = folder.path() / partName;
    // Made afresh: whatever a failed write left under the name (or anyone put there) goes, never followed.
    folder.removeFile(partName);
    FileDescriptor fd = folder.createNew(partName, 0600, ec);
    if (!fd)
        FileError::fromErrorCode("保存撤销记录", part, ec);
    ec = writeAll(fd, text);
    if (!ec)
        ec = platform::syncData(fd);
    if (!ec)
        ec = fd.close();
    if (ec) {
        folder.removeFile(partName);
        FileError::fromErrorCode("保存撤销记录", part, ec);
    }
    if (const std::error_code failed = folder.renameOver(partName, kRecordName)) {
        folder.removeFile(partName);
        FileError::fromErrorCode("保存撤销记录", folder.path() / kRecordName, failed);
    }
    folder.sync();
}

std::string recordText(const JobRecordData& data)
{
    json entries = json::array();
    for (const auto& e : data.entries)
        entries.push_back(entryJson(e));
    return json{{"id", data.id}, {"entries", entries}, {"report", json::parse(data.report.toJson())}}.dump(1);
}

// Whether a job is still running with the folder's journal open.
bool inUse(const fs::path& jobFolder)
{
    std::error_code ec;
    const FileDescriptor fd =
        platform::openForReading(jobFolder / kJournalName, ec, platform::LastLink::Refuse);
    return fd && !platform::tryLockShared(fd, ec) && !ec;
}

// Removes a job folder. Its kept files are mostly the last names of old contents, and freeing thousands of
// those one after the other is what a job over a folder of small files would end waiting for: past a few
// hundred, several threads unlink them.
void removeJobFolder(const fs::path& folder)
{
    constexpr std::size_t kFilesPerThread = 256;
    constexpr std::size_t kMostThreads = 8;
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        files.push_back(it->path());
    const std::size_t threads = std::min({std::size_t(std::max(1u, std::thread::hardware_concurrency())),
                                          kMostThreads, files.size() / kFilesPerThread});
    if (threads > 1) {
        std::atomic<std::size_t> next{0};
        const auto unlinkSome = [&] {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();)
                platform::removeFile(files[i]);
        };
        // A thread that does not start leaves its share to the ones that did and to this one.
        platform::ThreadGroup pool;
        for (std::size_t t = 1; t < threads; ++t) {
            if (!pool.start(unlinkSome))
                break;
        }
        unlinkSome();
    }
    // What is left: everything, when one thread does it, or what is not a plain file.
    fs::remove_all(folder, ec);
}

// Removes every job folder but keep's and those of running jobs: the kept content of records that are no
// longer the last one, and of jobs that died.
void removeOtherFolders(const fs::path& dataDir, const std::string& keep)
{
    std::error_code ec;
    std::vector<fs::path> folders;
    for (auto it = fs::directory_iterator(undoFolder(dataDir), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec) && it->path().filename() != platform::pathOf(keep))
            folders.push_back(it->path());
    }
    for (const auto& folder : folders) {
        if (!inUse(folder))
            removeJobFolder(folder);
    }
}

// The record of a job that died, from its journal; none when it changed nothing.
std::optional<JobRecordData> fromJournal(const fs::path& folder, const fs::path& dataDir)
{
    std::string text;
    try {
        text = readAll(folder / kJournalName);
    } catch (const FileError&) {
        return std::nullopt;
    }
    JobRecordData data;
    data.id = platform::textOf(folder.filename());
    data.report.outcome = "interrupted";
    RecordEntryList entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // cut off by the crash: never acted on
        try {
            const json line = json::parse(text.substr(start, end - start));
            if (line.contains("command")) {
                data.report.command = line.at("command").get<std::string>();
            } else if (RecordEntry entry = entryFrom(line); entry.kind == RecordEntry::Kind::Replaced &&
                                                            !entry.kept.empty() &&
                                                            !isKeptPathOf(entry.kept, dataDir, data.id)) {
                data.report.notes.push_back("作业日志中“" + platform::textOf(entry.path) +
                                            "”一项所指的原内容不在这项作业自己的文件夹中，不予采信");
            } else {
                entries.merge(std::move(entry));
            }
        } catch (const json::exception&) {
        }
        start = end + 1;
    }
    data.entries = entries.entries();
    if (data.entries.empty())
        return std::nullopt;
    data.report.undoable = true;
    data.report.notes.push_back("这项作业没有正常结束；撤销只涉及它已完成的文件");
    return data;
}

} // namespace

std::optional<AccessState> AccessState::at(const fs::path& path)
{
    std::error_code ec;
    const platform::FileStatus st = platform::status(path, ec);
    if (ec)
        return std::nullopt;
    return AccessState{st.access.mode, st.access.owner, st.access.group, platform::hasExtendedAcl(path)};
}

bool isKeptPathOf(const fs::path& path, const fs::path& dataDir, const std::string& id)
{
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos || path.empty())
        return false;
    for (const auto& part : path) {
        if (part == "..")
            return false;
    }
    if (!platform::textOf(path.filename()).starts_with("kept-"))
        return false;
    // The same folder by identity, however the data folder was spelled when the record was made.
    std::error_code ec, own;
    const platform::FileStatus parent = platform::linkStatus(path.parent_path(), ec);
    const platform::FileStatus folder = platform::linkStatus(undoFolder(dataDir) / id, own);
    return !ec && !own && parent.kind == platform::FileKind::Folder && parent.id.sameFile(folder.id);
}

FileState FileState::of(const platform::FileId& id)
{
    return {id.device, id.inode, static_cast<std::int64_t>(id.size), id.mtimeNs};
}

std::optional<FileState> FileState::at(const fs::path& path)
{
    std::error_code ec;
    const platform::FileStatus st = platform::status(path, ec);
    if (ec)
        return std::nullopt;
    return of(st.id);
}

// ---- JobRecord ----

JobRecord::JobRecord(fs::path dataDir, std::string command, std::uint64_t copyLimit, bool keep)
    : dataDir_(std::move(dataDir)), id_(newId()), copyLimit_(copyLimit), keep_(keep),
      entries_(std::make_unique<RecordEntryList>())
{
    report_.command = std::move(command);
}

JobRecord::~JobRecord()
{
    if (!finished_)
        dropFolder();
}

bool JobRecord::openFolder()
{
    if (journal_)
        return true;
    if (folderTried_ || dataDir_.empty() || !keep_)
        return false;
    folderTried_ = true;
    try {
        // Under the lock, so that no other job takes the new folder for a dead job's before it is ours.
        const RecordLock lock(dataDir_);
        const fs::path folder = undoFolder(dataDir_) / platform::pathOf(id_);
        std::error_code ec;
        const platform::Folder undo = platform::Folder::open(undoFolder(dataDir_), ec);
        if (!undo)
            FileError::fromErrorCode("创建文件夹", folder, ec);
        if ((ec = undo.createFolder(id_, 0700)))
            FileError::fromErrorCode("创建文件夹", folder, ec);
        folder_ = folder;
        const platform::Folder job = undo.openFolder(id_, ec);
        FileDescriptor journal = job ? job.createNewAppending(kJournalName, 0600, ec) : FileDescriptor();
        if (journal && !platform::tryLockExclusive(journal, ec) && !ec)
            ec = std::make_error_code(std::errc::operation_would_block);
        if (ec)
            FileError::fromErrorCode("创建文件", folder / kJournalName, ec);
        const std::string header = json{{"command", report_.command}}.dump() + "\n";
        if (const std::error_code failed = writeAll(journal, header))
            FileError::fromErrorCode("写入文件", folder / kJournalName, failed);
        journal_ = std::move(journal);
        return true;
    } catch (const FileError& e) {
        folderError_ = e.what();
        report_.notes.push_back("无法在数据文件夹中保存撤销所需的内容，这项作业不能撤销：" + folderError_);
        report_.undoLost = true;
        dropFolder();
        return false;
    }
}

fs::path JobRecord::nextKeptPath()
{
    std::lock_guard lock(mutex_);
    return folder_ / ("kept-" + std::to_string(++keptCount_));
}

void JobRecord::dropFolder()
{
    if (folder_.empty())
        return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
}

namespace {

// What undo gives back besides the bytes: the old file's mode, owner and time.
JobRecord::Kept keptFrom(const platform::FileStatus& old)
{
    JobRecord::Kept kept;
    kept.mode = old.access.mode;
    kept.uid = old.access.owner;
    kept.gid = old.access.group;
    kept.mtimeNs = old.id.mtimeNs;
    return kept;
}

} // namespace

bool JobRecord::reserveCopy(const fs::path& target, std::uint64_t size)
{
    std::lock_guard lock(mutex_);
    if (copyBytes_ + size > copyLimit_) {
        report_.notes.push_back(quoted(target) + "的原内容超过了撤销副本的大小上限，未保存，不能撤销");
        return false;
    }
    copyBytes_ += size;
    return true;
}

JobRecord::Kept JobRecord::keepBeforeRename(const fs::path& target)
{
    std::error_code ec;
    const platform::FileStatus old = platform::status(target, ec);
    if (ec || old.kind != platform::FileKind::Regular)
        return {};
    Kept kept = keptFrom(old);
    {
        std::lock_guard lock(mutex_);
        if (!openFolder())
            return kept;
    }
    const fs::path path = nextKeptPath();
    // A file with other names keeps changing through them: only a copy keeps its content as it is now.
    if (old.links == 1 && !platform::keepSecondLink(target, path)) {
        const platform::FileStatus linked = platform::linkStatus(path, ec);
        if (!ec && linked.id.sameFile(old.id)) {
            kept.path = path;
            kept.byLink = true;
            kept.state = FileState::of(linked.id);
            return kept;
        }
        platform::removeFile(path);
    }
    const std::uint64_t size = old.id.size;
    if (!reserveCopy(target, size))
        return kept;
    if (const std::error_code err = copyContent(target, path)) {
        std::lock_guard lock(mutex_);
        copyBytes_ -= size;
        report_.notes.push_back(quoted(target) + "的原内容未能保存到数据文件夹（" + systemErrorText(err) +
                                "），不能撤销");
        return kept;
    }
    if (const auto state = FileState::at(path)) {
        kept.path = path;
        kept.state = *state;
    }
    return kept;
}

JobRecord::Kept JobRecord::adoptCopy(const fs::path& copy, const fs::path& target,
                                     const platform::FileStatus& old)
{
    std::error_code ec;
    const platform::FileStatus st = platform::status(copy, ec);
    if (ec)
        return {};
    Kept kept = keptFrom(old);
    {
        std::lock_guard lock(mutex_);
        if (!openFolder())
            return kept;
    }
    if (!reserveCopy(target, st.id.size))
        return kept;
    const fs::path path = nextKeptPath();
    if (platform::renameOver(copy, path)) {
        std::lock_guard lock(mutex_);
        copyBytes_ -= st.id.size;
        return kept;
    }
    kept.path = path;
    kept.state = FileState::of(st.id);
    return kept;
}

void JobRecord::discard(const Kept& kept)
{
    if (kept.path.empty())
        return;
    platform::removeFile(kept.path);
    if (!kept.byLink) {
        std::lock_guard lock(mutex_);
        copyBytes_ -= std::min<std::uint64_t>(copyBytes_, static_cast<std::uint64_t>(kept.state.size));
    }
}

void JobRecord::replaced(const fs::path& target, const FileState& after, const Kept& kept)
{
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::Replaced;
    entry.path = fs::absolute(target).lexically_normal();
    entry.after = after;
    entry.afterAccess = AccessState::at(target);
    entry.kept = kept.path;
    entry.keptByLink = kept.byLink;
    entry.keptState = kept.state;
    entry.mode = kept.mode;
    entry.uid = kept.uid;
    entry.gid = kept.gid;
    entry.mtimeNs = kept.mtimeNs;
    std::lock_guard lock(mutex_);
    if (!openFolder())
        return;
    append(entry);
    if (!entries_->merge(entry)) {
        // The first old content is the one undo puts back.
        if (!kept.path.empty())
            platform::removeFile(kept.path);
        return;
    }
    if (kept.path.empty())
        ++report_.notKept;
    else if (kept.byLink)
        ++report_.keptLinks;
    else {
        ++report_.keptCopies;
        report_.keptCopyBytes += static_cast<std::uint64_t>(kept.state.size);
    }
}

void JobRecord::created(const fs::path& target, const FileState& after)
{
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::Created;
    entry.path = fs::absolute(target).lexically_normal();
    entry.after = after;
    entry.afterAccess = AccessState::at(target);
    std::lock_guard lock(mutex_);
    if (!openFolder())
        return;
    append(entry);
    entries_->merge(entry);
}

void JobRecord::append(const RecordEntry& entry)
{
    // No sync per line: the journal only has to outlive the process, and the record is made durable at the
    // end of the job.
    if (journal_)
        writeAll(journal_, entryJson(entry).dump() + "\n");
}

void JobRecord::fileDone(FileFigures figures)
{
    std::lock_guard lock(mutex_);
    report_.files.push_back(std::move(figures));
}

void JobRecord::held(std::size_t index)
{
    std::lock_guard lock(mutex_);
    unreplaced_.insert(index);
}

void JobRecord::heldReplaced(std::size_t index)
{
    std::lock_guard lock(mutex_);
    unreplaced_.erase(index);
}

void JobRecord::note(std::string text)
{
    std::lock_guard lock(mutex_);
    report_.notes.push_back(std::move(text));
}

void JobRecord::setListed(std::size_t files)
{
    std::lock_guard lock(mutex_);
    report_.listed = files;
}

JobReport JobRecord::finish(const std::string& outcome, const std::string& error, double seconds)
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    report_.outcome = outcome;
    report_.error = error;
    report_.seconds = seconds;
    std::erase_if(report_.files, [this](const FileFigures& f) { return unreplaced_.count(f.index) > 0; });
    std::stable_sort(report_.files.begin(), report_.files.end(),
                     [](const FileFigures& a, const FileFigures& b) { return a.index < b.index; });
    const std::vector<RecordEntry>& entries = entries_->entries();
    if (entries.empty()) {
        dropFolder();
        return report_;
    }
    report_.undoable = std::any_of(entries.begin(), entries.end(), [](const RecordEntry& e) {
        return e.kind == RecordEntry::Kind::Created || !e.kept.empty();
    });
    try {
        const RecordLock recordLock(dataDir_);
        writeRecordFile(dataDir_, recordText({id_, entries, report_}));
        removeOtherFolders(dataDir_, id_);
    } catch (const FileError& e) {
        report_.undoable = false;
        report_.notes.push_back(std::string("撤销记录未能保存，这项作业不能撤销：") + e.what());
        report_.undoLost = true;
        dropFolder();
    }
    journal_.reset();
    return report_;
}

// ---- reading the record ----

std::optional<JobRecordData> loadLastRecord(const fs::path& dataDir, const RecordLock&)
{
    const fs::path folder = undoFolder(dataDir);
    const fs::path recordPath = folder / kRecordName;
    std::optional<JobRecordData> last;
    std::error_code ec;
    if (fs::exists(recordPath, ec)) {
        try {
            const json j = json::parse(readAll(recordPath));
            JobRecordData data;
            data.id = j.at("id").get<std::string>();
            for (const auto& e : j.at("entries"))
                data.entries.push_back(entryFrom(e));
            data.report = JobReport::fromJson(j.at("report").dump());
            for (const auto& e : data.entries) {
                if (e.kind == RecordEntry::Kind::Replaced && !e.kept.empty() &&
                    !isKeptPathOf(e.kept, dataDir, data.id))
                    throw FileError("读取撤销记录", recordPath,
                                    "其中“" + platform::textOf(e.path) + "”的原内容“" +
                                        platform::textOf(e.kept) + "”不在这项作业自己的文件夹中，不予采信");
            }
            last = std::move(data);
        } catch (const json::exception& e) {
            throw FileError("读取撤销记录", recordPath, e.what());
        }
    }
    // A job that died after the last record was made is the last job.
    std::vector<fs::path> dead;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = platform::textOf(it->path().filename());
        if (it->symlink_status(ec).type() == fs::file_type::directory && (!last || name > last->id) &&
            !inUse(it->path()))
            dead.push_back(it->path());
    }
    std::sort(dead.begin(), dead.end());
    while (!dead.empty()) {
        if (auto data = fromJournal(dead.back(), dataDir)) {
            writeRecordFile(dataDir, recordText(*data));
            removeOtherFolders(dataDir, data->id);
            return data;
        }
        dead.pop_back();
    }
    return last;
}

std::optional<JobRecordData> loadLastRecord(const fs::path& dataDir)
{
    std::error_code ec;
    if (dataDir.empty() || !fs::exists(undoFolder(dataDir), ec))
        return std::nullopt;
    const RecordLock lock(dataDir);
    return loadLastRecord(dataDir, lock);
}

void replaceLastRecord(const fs::path& dataDir, const JobRecordData& data, const RecordLock&)
{
    if (data.entries.empty()) {
        platform::removeFile(undoFolder(dataDir) / kRecordName);
        removeOtherFolders(dataDir, {});
        return;
    }
    writeRecordFile(dataDir, recordText(data));
}

} // namespace lindquay
