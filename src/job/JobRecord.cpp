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
#include <deque>
#include <functional>
#include <istream>
#include <random>
#include <streambuf>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
              {"path", encodePath(e.file())},
              {"after", stateJson(e.after)}};
    if (const auto& a = e.afterAccess)
        j["afterAccess"] = {{"mode", a->mode}, {"uid", a->uid}, {"gid", a->gid}, {"acl", a->acl}};
    if (e.kind == RecordEntry::Kind::Replaced) {
        j["kept"] = encodePath(e.keptFile());
        j["keptByLink"] = e.keptByLink;
        j["keptState"] = stateJson(e.keptState);
        j["before"] = stateJson(e.before);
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
    e.path = platform::textOf(decodePath(j.at("path")));
    e.after = stateFrom(j.at("after"));
    if (const auto a = j.find("afterAccess"); a != j.end())
        e.afterAccess = AccessState{a->at("mode").get<std::uint32_t>(), a->at("uid").get<std::uint32_t>(),
                                    a->at("gid").get<std::uint32_t>(), a->at("acl").get<bool>()};
    if (e.kind == RecordEntry::Kind::Replaced) {
        e.kept = platform::textOf(decodePath(j.at("kept")));
        e.keptByLink = j.at("keptByLink").get<bool>();
        e.keptState = stateFrom(j.at("keptState"));
        // Records of earlier versions do not have it: such a file is never taken for its old content.
        if (j.contains("before"))
            e.before = stateFrom(j.at("before"));
        e.mode = j.at("mode").get<std::uint32_t>();
        e.uid = j.at("uid").get<std::uint32_t>();
        e.gid = j.at("gid").get<std::uint32_t>();
        e.mtimeNs = j.at("mtimeNs").get<std::int64_t>();
    }
    return e;
}

} // namespace

// The files of a record in the order of their first change, each once. A job over many files holds one of
// these per file for as long as it runs, so each is kept compact (some 400 bytes for a path of 40).
class RecordEntryList
{
public:
    // Adds entry: a file already there keeps its first kind and old content and takes the new state. Returns
    // whether the file is new to the list.
    bool merge(const RecordEntry& entry)
    {
        const std::string& path = entry.path;
        const std::size_t hash = std::hash<std::string>{}(path);
        for (auto [at, end] = byHash_.equal_range(hash); at != end; ++at) {
            Compact& known = entries_[at->second];
            if (known.path == path) {
                known.after = entry.after;
                return false;
            }
        }
        byHash_.emplace(hash, entries_.size());
        entries_.push_back({path, entry.kept, entry.after, entry.afterAccess, entry.before, entry.keptState,
                            entry.mtimeNs, entry.mode, entry.uid, entry.gid, entry.kind, entry.keptByLink});
        return true;
    }

    std::size_t size() const { return entries_.size(); }
    RecordEntry operator[](std::size_t i) const
    {
        const Compact& c = entries_[i];
        RecordEntry e;
        e.kind = c.kind;
        e.path = c.path;
        e.after = c.after;
        e.afterAccess = c.afterAccess;
        e.before = c.before;
        e.kept = c.kept;
        e.keptByLink = c.keptByLink;
        e.keptState = c.keptState;
        e.mode = c.mode;
        e.uid = c.uid;
        e.gid = c.gid;
        e.mtimeNs = c.mtimeNs;
        return e;
    }
    // Whether undo could do anything: a file created, or one whose old content is kept.
    bool anyUndoable() const
    {
        return std::any_of(entries_.begin(), entries_.end(), [](const Compact& c) {
            return c.kind == RecordEntry::Kind::Created || !c.kept.empty();
        });
    }

private:
    struct Compact
    {
        std::string path;
        std::string kept;
        FileState after;
        std::optional<AccessState> afterAccess;
        FileState before;
        FileState keptState;
        std::int64_t mtimeNs;
        std::uint32_t mode;
        std::uint32_t uid;
        std::uint32_t gid;
        RecordEntry::Kind kind;
        bool keptByLink;
    };
    // A deque grows without moving what it holds, so a long list never stands in memory twice.
    std::deque<Compact> entries_;
    std::unordered_multimap<std::size_t, std::size_t> byHash_; // a path's hash: its entry
};

namespace {

std::error_code writeAll(const FileDescriptor& fd, std::string_view bytes)
{
    return platform::writeAll(fd, bytes.data(), bytes.size());
}

const char* const kNotMine = "它不属于当前用户，不予采信";

// A record or a journal in the data folder, opened for reading: a symlink there is refused, and so is a file
// that someone else made.
FileDescriptor openRecordFile(const fs::path& path)
{
    std::error_code ec;
    platform::FileStatus st;
    const platform::Folder folder = platform::Folder::open(path.parent_path(), ec);
    FileDescriptor fd = folder ? folder.openForReading(path.filename(), st, ec) : FileDescriptor();
    if (!fd || ec)
        FileError::fromErrorCode("读取撤销记录", path, ec);
    if (st.kind != platform::FileKind::Regular)
        throw FileError("读取撤销记录", path, "它不是普通文件，不予采信");
    if (st.access.owner != platform::currentUserId())
        throw FileError("读取撤销记录", path, kNotMine);
    return fd;
}

// The whole of a record or a journal in the data folder.
std::string readAll(const fs::path& path)
{
    const FileDescriptor fd = openRecordFile(path);
    std::error_code ec;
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

// The report as the record keeps it: without each file's figures, since the record lists its files itself.
std::string recordedReport(const JobReport& report)
{
    JobReport kept;
    kept.command = report.command;
    kept.outcome = report.outcome;
    kept.error = report.error;
    kept.listed = report.listed;
    kept.seconds = report.seconds;
    kept.keptLinks = report.keptLinks;
    kept.keptCopies = report.keptCopies;
    kept.keptCopyBytes = report.keptCopyBytes;
    kept.notKept = report.notKept;
    kept.undoable = report.undoable;
    kept.notes = report.notes;
    return kept.toJson();
}

// Writes dataDir's record, whole or not at all, and makes it durable. It is written an entry at a time, so
// that a record of many files never stands in memory as one text: entry(i) gives the entries in their order.
void writeRecordFile(const fs::path& dataDir, const std::string& id, const std::string& report,
                     std::size_t count, const std::function<RecordEntry(std::size_t)>& entry)
{
    const fs::path partName = platform::pathOf(std::string(kRecordName) + ".part");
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
    std::string text = "{\"id\":" + json(id).dump() + ",\"report\":" + report + ",\"entries\":[";
    for (std::size_t i = 0; i < count && !ec; ++i) {
        text += i == 0 ? "\n" : ",\n";
        text += entryJson(entry(i)).dump();
        if (text.size() >= (std::size_t{1} << 16)) {
            ec = writeAll(fd, text);
            text.clear();
        }
    }
    text += "\n]}\n";
    if (!ec)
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

void writeRecordFile(const fs::path& dataDir, const JobRecordData& data)
{
    writeRecordFile(dataDir, data.id, recordedReport(data.report), data.entries.size(),
                    [&](std::size_t i) { return data.entries[i]; });
}

// A file's bytes as a stream, read a block at a time.
class FileStreamBuffer : public std::streambuf
{
public:
    explicit FileStreamBuffer(const FileDescriptor& fd) : fd_(fd) {}
    const std::error_code& error() const { return error_; }

protected:
    int_type underflow() override
    {
        const std::size_t n = platform::readAt(fd_, offset_, block_, sizeof block_, error_);
        if (error_ || n == 0)
            return traits_type::eof();
        offset_ += n;
        setg(block_, block_, block_ + n);
        return traits_type::to_int_type(block_[0]);
    }

private:
    const FileDescriptor& fd_;
    std::uint64_t offset_ = 0;
    std::error_code error_;
    char block_[1 << 16];
};

// Reads a record file. Its entries are taken one at a time as the file is parsed, so that only the entries
// stand in memory, never the file's text or a parsed tree of them all.
JobRecordData readRecordFile(const fs::path& path)
{
    const FileDescriptor fd = openRecordFile(path);
    FileStreamBuffer buffer(fd);
    std::istream in(&buffer);
    JobRecordData data;
    try {
        std::string key;
        const json top = json::parse(in, [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key && depth == 1) {
                key = parsed.get<std::string>();
            } else if (event == json::parse_event_t::object_end && depth == 2 && key == "entries") {
                data.entries.push_back(entryFrom(parsed));
                return false;
            }
            return true;
        });
        if (!top.is_object() || !top.at("entries").is_array() || !top.at("entries").empty())
            throw FileError("读取撤销记录", path, kCorruptRecord);
        data.id = top.at("id").get<std::string>();
        data.report = JobReport::fromJson(top.at("report").dump());
    } catch (const json::exception&) {
        if (buffer.error())
            FileError::fromErrorCode("读取撤销记录", path, buffer.error());
        throw FileError("读取撤销记录", path, kCorruptRecord);
    }
    return data;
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

bool isPlainFile(const fs::path& path)
{
    std::error_code ec;
    return platform::linkStatus(path, ec).kind == platform::FileKind::Regular && !ec;
}

// The record of a job that died, from its journal; none when it changed nothing. The journal notes each
// change before it is made: the files themselves tell which changes were made. A file as one of its changes
// left it is as the job left it; a file still as it was before (or a new file never named) was never changed.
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
    struct Noted
    {
        RecordEntry entry;
        std::uint64_t line = 0;
    };
    std::vector<Noted> noted;
    std::unordered_set<std::uint64_t> dropped;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // cut off by the crash: never acted on
        try {
            const json line = json::parse(text.substr(start, end - start));
            if (line.contains("command"))
                data.report.command = line.at("command").get<std::string>();
            else if (line.contains("drop"))
                dropped.insert(line.at("drop").get<std::uint64_t>());
            else if (RecordEntry entry = entryFrom(line); entry.kind == RecordEntry::Kind::Replaced &&
                                                          !entry.kept.empty() &&
                                                          !isKeptPathOf(entry.keptFile(), dataDir, data.id))
                data.report.notes.push_back("作业日志中“" + entry.path +
                                            "”一项所指的原内容不在这项作业自己的文件夹中，不予采信");
            else
                noted.push_back({std::move(entry), line.value("n", std::uint64_t{0})});
        } catch (const json::exception&) {
        }
        start = end + 1;
    }
    text = std::string();

    // Each file once, with its first change (whose old content undo puts back) and the states its changes
    // left.
    std::vector<RecordEntry> files;
    std::vector<std::vector<FileState>> afters;
    std::unordered_map<std::string, std::size_t> index;
    for (Noted& n : noted) {
        if (n.line != 0 && dropped.count(n.line) > 0)
            continue;
        const auto [at, added] = index.try_emplace(n.entry.path, files.size());
        if (added) {
            afters.push_back({n.entry.after});
            files.push_back(std::move(n.entry));
        } else {
            afters[at->second].push_back(n.entry.after);
        }
    }
    noted = {};
    for (std::size_t i = 0; i < files.size(); ++i) {
        RecordEntry& e = files[i];
        const std::vector<FileState>& states = afters[i];
        const std::optional<FileState> now = FileState::at(e.file());
        if (now && std::find(states.begin(), states.end(), *now) != states.end()) {
            e.after = *now;
        } else if (e.kind == RecordEntry::Kind::Created ? !now : now && e.holdsOldContent(*now)) {
            continue;
        } else if (!e.kept.empty() && !isPlainFile(e.keptFile())) {
            continue; // the job died before the old content reached the kept place: the rewrite's own
                      // clean-up dealt with the file
        } else {
            e.after = states.back(); // changed since
        }
        data.entries.push_back(std::move(e));
    }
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
    const platform::FileStatus folder = platform::linkStatus(undoFolder(dataDir) / platform::pathOf(id), own);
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

bool RecordEntry::holdsOldContent(const FileState& now) const
{
    if (kind != Kind::Replaced || before == FileState{})
        return false;
    if (now.size != before.size || now.mtimeNs != before.mtimeNs)
        return false;
    return (now.device == before.device && now.inode == before.inode) || !keptByLink;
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
        if ((ec = undo.createFolder(platform::pathOf(id_), 0700)))
            FileError::fromErrorCode("创建文件夹", folder, ec);
        folder_ = folder;
        const platform::Folder job = undo.openFolder(platform::pathOf(id_), ec);
        FileDescriptor journal = job ? job.createNewAppending(kJournalName, 0600, ec) : FileDescriptor();
        if (journal && !platform::tryLockExclusive(journal, ec) && !ec)
            ec = std::make_error_code(std::errc::operation_would_block);
        if (ec)
            FileError::fromErrorCode("创建文件", folder / kJournalName, ec);
        const std::string header = json{{"command", report_.command}}.dump() + "\n";
        if (const std::error_code failed = writeAll(journal, header))
            FileError::fromErrorCode("写入文件", folder / kJournalName, failed);
        journal_ = std::move(journal);
        if (const platform::FileStatus st = platform::status(journal_, ec); !ec)
            journalDevice_ = st.id.device;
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
    return folder_ / platform::pathOf("kept-" + std::to_string(++keptCount_));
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
    kept.before = FileState::of(old.id);
    kept.mode = old.access.mode;
    kept.uid = old.access.owner;
    kept.gid = old.access.group;
    kept.mtimeNs = old.id.mtimeNs;
    return kept;
}

RecordEntry replacedEntry(const fs::path& target, const FileState& after, const JobRecord::Kept& kept)
{
    RecordEntry entry;
    entry.kind = RecordEntry::Kind::Replaced;
    entry.path = platform::textOf(fs::absolute(target).lexically_normal());
    entry.after = after;
    entry.before = kept.before;
    entry.kept = platform::textOf(kept.path);
    entry.keptByLink = kept.byLink;
    entry.keptState = kept.state;
    entry.mode = kept.mode;
    entry.uid = kept.uid;
    entry.gid = kept.gid;
    entry.mtimeNs = kept.mtimeNs;
    return entry;
}

JobRecord::Kept keptOf(const RecordEntry& entry)
{
    JobRecord::Kept kept;
    kept.path = entry.kept;
    kept.byLink = entry.keptByLink;
    kept.state = entry.keptState;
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

bool JobRecord::noteInJournal(Change& change, bool durable)
{
    std::error_code ec;
    {
        std::lock_guard lock(mutex_);
        if (!openFolder())
            return false;
        change.line = ++lines_;
        json line = entryJson(change.entry);
        line["n"] = change.line;
        ec = writeAll(journal_, line.dump() + "\n");
    }
    // Outside the lock: the other workers' lines meanwhile are made durable by the same sync.
    if (!ec && durable)
        ec = platform::syncData(journal_);
    if (!ec)
        return true;
    if (!change.entry.kept.empty()) {
        discard(keptOf(change.entry));
        change.entry.kept.clear();
        change.entry.keptState = {};
        std::lock_guard lock(mutex_);
        report_.notes.push_back(quoted(change.entry.file()) + "的原内容未能保存到数据文件夹（" +
                                systemErrorText(ec) + "），不能撤销");
    }
    return false;
}

JobRecord::Change JobRecord::beforeReplace(const fs::path& target, const FileState& after,
                                           const std::optional<AccessState>& afterAccess, bool syncLater)
{
    Change change;
    change.entry = replacedEntry(target, after, keepBeforeRename(target));
    change.entry.afterAccess = afterAccess;
    // Without kept content a lost line loses nothing.
    noteInJournal(change, !syncLater && !change.entry.kept.empty());
    return change;
}

void JobRecord::syncJournal()
{
    {
        std::lock_guard lock(mutex_);
        if (!journal_)
            return;
    }
    // Outside the lock, as in noteInJournal: the journal's descriptor stays open until the record ends.
    const std::error_code ec = platform::syncData(journal_);
    if (!ec)
        return;
    std::lock_guard lock(mutex_);
    if (!journalSyncFailed_)
        report_.notes.push_back("撤销记录未能写入磁盘（" + systemErrorText(ec) +
                                "）：断电后可能无法撤销这次处理");
    journalSyncFailed_ = true;
}

std::optional<std::uint64_t> JobRecord::journalDevice()
{
    std::lock_guard lock(mutex_);
    return journalDevice_;
}

JobRecord::Change JobRecord::beforeCreate(const fs::path& target, const FileState& after,
                                          const std::optional<AccessState>& afterAccess)
{
    Change change;
    change.entry.kind = RecordEntry::Kind::Created;
    change.entry.path = platform::textOf(fs::absolute(target).lexically_normal());
    change.entry.after = after;
    change.entry.afterAccess = afterAccess;
    // Not made durable: after a power failure a lost line leaves a new file that undo does not remove, and
    // loses no content; Split would pay a sync for every piece.
    noteInJournal(change, false);
    return change;
}

JobRecord::Change JobRecord::adoptCopy(const fs::path& copy, const fs::path& target,
                                       const platform::FileStatus& old, const FileState& after)
{
    Change change;
    change.entry = replacedEntry(target, after, keptFrom(old));
    change.entry.afterAccess = AccessState::at(target);
    {
        std::lock_guard lock(mutex_);
        if (!openFolder())
            return change;
    }
    std::error_code ec;
    const platform::FileStatus st = platform::status(copy, ec);
    if (!ec && reserveCopy(target, st.id.size)) {
        change.entry.kept = platform::textOf(nextKeptPath());
        change.entry.keptState = FileState::of(st.id);
        // Noted before the copy moves, so that a crash right after the move still finds it.
        if (noteInJournal(change, true) && !platform::renameOver(copy, change.entry.keptFile()))
            return change;
        abandon(change);
        change.entry.kept.clear();
        change.entry.keptState = {};
    }
    noteInJournal(change, false);
    return change;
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

void JobRecord::abandon(const Change& change)
{
    if (change.line == 0)
        return;
    discard(keptOf(change.entry));
    std::lock_guard lock(mutex_);
    if (journal_)
        writeAll(journal_, json{{"drop", change.line}}.dump() + "\n");
}

void JobRecord::done(const Change& change)
{
    if (change.line == 0)
        return;
    const RecordEntry& entry = change.entry;
    std::lock_guard lock(mutex_);
    if (!entries_->merge(entry)) {
        // The first old content is the one undo puts back.
        if (!entry.kept.empty())
            platform::removeFile(entry.keptFile());
        return;
    }
    if (entry.kind == RecordEntry::Kind::Created)
        return;
    if (entry.kept.empty())
        ++report_.notKept;
    else if (entry.keptByLink)
        ++report_.keptLinks;
    else {
        ++report_.keptCopies;
        report_.keptCopyBytes += static_cast<std::uint64_t>(entry.keptState.size);
    }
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
    if (entries_->size() == 0) {
        dropFolder();
        return report_;
    }
    report_.undoable = entries_->anyUndoable();
    try {
        const RecordLock recordLock(dataDir_);
        writeRecordFile(dataDir_, id_, recordedReport(report_), entries_->size(),
                        [this](std::size_t i) { return (*entries_)[i]; });
        removeOtherFolders(dataDir_, id_);
    } catch (const FileError& e) {
        report_.undoable = false;
        report_.notes.push_back(std::string("撤销记录未能保存，这项作业不能撤销：") + e.what());
        report_.undoLost = true;
        dropFolder();
    }
    journal_.reset();
    entries_ = std::make_unique<RecordEntryList>();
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
        last = readRecordFile(recordPath);
        for (const auto& e : last->entries) {
            if (e.kind == RecordEntry::Kind::Replaced && !e.kept.empty() &&
                !isKeptPathOf(e.keptFile(), dataDir, last->id))
                throw FileError("读取撤销记录", recordPath,
                                "其中“" + e.path + "”的原内容“" + e.kept +
                                    "”不在这项作业自己的文件夹中，不予采信");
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
            writeRecordFile(dataDir, *data);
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
    writeRecordFile(dataDir, data);
}

std::uint64_t undoContentBytes(const fs::path& dataDir)
{
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(undoFolder(dataDir), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        const platform::FileStatus st = platform::linkStatus(it->path(), sizeError);
        if (!sizeError && st.kind == platform::FileKind::Regular)
            bytes += st.id.size;
    }
    return bytes;
}

std::string fullDataFolderAdvice(const fs::path& dataDir)
{
    const std::uint64_t bytes = undoContentBytes(dataDir);
    if (bytes == 0)
        return "请腾出数据文件夹“" + platform::textOf(dataDir) +
               "”所在磁盘的空间，或另选一个数据文件夹，然后再试";
    return "数据文件夹“" + platform::textOf(dataDir) + "”中，上次处理为撤销而保存的原内容占用 " +
           bytesText(bytes) + "（在“" + platform::textOf(undoFolder(dataDir)) +
           "”里）：撤销上次处理，或删除这个文件夹（上次处理从此不能撤销），都可以腾出这些空间";
}

} // namespace lindquay
