#include "job/SafeRewrite.h"

#include "job/JobRecord.h"
#include "job/NewFileBatch.h"
#include "job/WorkFiles.h"
#include "platform/Attributes.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/FileError.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

// Our own jobs hold this lock only from the last check to the rename, so two of them never both replace one
// file; another program's lock is waited for briefly and then ignored (the check still applies).
void lockBriefly(const FileDescriptor& fd)
{
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        if (platform::tryLockExclusive(fd, ec) || ec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool takesNoNewFile(const std::error_code& ec)
{
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
           ec == std::errc::read_only_file_system;
}

// Follows path's symlinks to the path a write reaches. ec is what examining that path gave (clear when
// something is there), st its findings.
fs::path followLinks(const fs::path& path, platform::FileStatus& st, std::error_code& ec)
{
    fs::path current = path;
    // The kernel's own limit on links in a row; a loop beyond it fails when the file is opened.
    for (int hops = 0; hops < 40; ++hops) {
        st = platform::linkStatus(current, ec);
        if (ec || st.kind != platform::FileKind::Link)
            return current;
        std::error_code readError;
        const fs::path next = fs::read_symlink(current, readError);
        if (readError)
            break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    st = platform::status(current, ec);
    return current;
}

} // namespace

fs::path resolveLinks(const fs::path& path)
{
    platform::FileStatus st;
    std::error_code ec;
    return followLinks(path, st, ec);
}

namespace {

FileForm plainForm(LineEnding ending)
{
    FileForm form;
    form.lineEnding = ending;
    return form;
}

} // namespace

SafeRewrite::SafeRewrite(const fs::path& target, WorkFiles& work, LineEnding ending,
                         const FileIdentity* readFrom, JobRecord* record, LinkPolicy links)
    : SafeRewrite(target, work, plainForm(ending), readFrom, record, links)
{
}

SafeRewrite::SafeRewrite(const fs::path& target, WorkFiles& work, const FileForm& form,
                         const FileIdentity* readFrom, JobRecord* record, LinkPolicy links)
    : work_(work), offerKeepLinks_(links.offerKeepLinks), record_(record)
{
    platform::FileStatus st;
    std::error_code ec;
    if (links.followSymlink) {
        target_ = followLinks(target, st, ec);
    } else {
        target_ = target;
        st = platform::linkStatus(target, ec);
        if (!ec && st.kind == platform::FileKind::Link)
            throw FileError("写入文件", target, kSymlinkRefused);
    }
    bool writeInPlace = false;
    if (!ec) {
        if (st.kind != platform::FileKind::Regular)
            throw FileError("改写文件", target, kNotRegularFile);
        if (const std::error_code denied = platform::checkWritable(target_))
            FileError::fromErrorCode("改写文件", target, denied);
        targetExists_ = true;
        expected_ = readFrom ? *readFrom : st.id;
        if (!(st.id == expected_))
            refuseChanged();
        access_ = st.access;
        writeInPlace = links.keepHardLinks && st.links > 1;
    } else if (ec != std::errc::no_such_file_or_directory) {
        FileError::fromErrorCode("改写文件", target, ec);
    } else if (readFrom) {
        refuseChanged(); // read a moment ago, gone now
    }

    // A new file gets the mode that the process's umask gives it; a replaced one gets its old access when
    // its content is complete (takeOldAccess).
    FileDescriptor fd;
    if (!writeInPlace)
        fd = work_.createTemp(target_.parent_path(), temp_, ec, targetExists_ ? 0600 : 0666);
    if (writeInPlace || (!fd && targetExists_ && takesNoNewFile(ec))) {
        inPlace_ = true;
        fd = work_.createScratch(temp_);
    } else if (!fd) {
        FileError::fromErrorCode("创建文件", target_, ec);
    }
    tempLive_ = true;
    writer_ = std::make_unique<LineWriter>(std::move(fd), inPlace_ ? temp_ : target_, form);
}

namespace {

std::string quoted(const fs::path& path)
{
    return "“" + platform::textOf(path) + "”";
}

std::string lossText(const fs::path& target, const platform::AccessLoss& loss)
{
    std::string text;
    if (loss.acl)
        text = "原来的访问控制列表（ACL）未能保留（" + systemErrorText(loss.acl) +
               "）：新文件不给任何人比原来更多的权限，列表中单独列出的用户和组失去了他们的权限";
    if (loss.listing) {
        text += text.empty() ? "" : "；";
        text += "原来的扩展属性无法读取（" + systemErrorText(loss.listing) + "），未能保留";
    }
    for (const auto& attribute : loss.attributes) {
        text += text.empty() ? "" : "；";
        text += "扩展属性 " + attribute.name + " 未能保留（" + systemErrorText(attribute.error) + "）";
    }
    return quoted(target) + "：" + text;
}

} // namespace

void SafeRewrite::takeOldAccess()
{
    const platform::AccessLoss loss = platform::copyAccess(target_, writer_->descriptor(), access_);
    if (record_ && !loss.none())
        record_->note(lossText(target_, loss));
}

SafeRewrite::~SafeRewrite()
{
    writer_.reset();
    if (tempLive_)
        work_.remove(temp_);
}

void SafeRewrite::refuseChanged()
{
    if (tempLive_) {
        work_.remove(temp_);
        tempLive_ = false;
    }
    throw FileError("改写文件", target_, kChangedDuringJob);
}

void replaceIfUnchanged(const fs::path& temp, const fs::path& target, const FileIdentity& expected,
                        WorkFiles& work, JobRecord* record, bool offerKeepLinks, JobRecord::Change* noted)
{
    std::error_code ec;
    FileDescriptor lock = platform::openForReading(target, ec);
    if (lock)
        lockBriefly(lock);
    const platform::FileStatus found = platform::status(target, ec);
    const platform::FileId& now = found.id;
    if (ec || !(now == expected)) {
        work.remove(temp);
        if (record && noted)
            record->abandon(*noted);
        throw FileError("改写文件", target, kChangedDuringJob);
    }
    // Its names but this one; the old content kept by a link already (noted) is the job's own.
    std::uint64_t otherNames = found.links > 0 ? found.links - 1 : 0;
    if (noted && noted->entry.keptByLink && otherNames > 0)
        --otherNames;
    std::optional<JobRecord::Change> change;
    if (noted) {
        change = std::move(*noted);
    } else if (record) {
        // Nobody else knows the temporary file: its state is the one the job leaves.
        if (const std::optional<FileState> after = FileState::at(temp))
            change = record->beforeReplace(target, *after, AccessState::at(temp));
    }
    if (testhooks::beforeRename)
        testhooks::beforeRename();
    if (const std::error_code failed = platform::renameOverHeld(temp, target, lock)) {
        work.remove(temp);
        if (record && change)
            record->abandon(*change);
        FileError::fromErrorCode("替换文件", target, failed);
    }
    if (testhooks::afterRename)
        testhooks::afterRename();
    work.released(temp);
    if (record && change)
        record->done(*change);
    if (record && otherNames > 0)
        record->note(
            quoted(target) + "另有 " + std::to_string(otherNames) + " 个硬链接：那些名字下仍是原来的内容" +
            (offerKeepLinks ? "（选“保持硬链接”或 --keep-links 可原地改写，让所有名字都看到新内容）" : ""));
}

void nameNewFile(const fs::path& temp, const fs::path& target, WorkFiles& work, JobRecord* record)
{
    // Noted before the name is given, so that a crash right after it still leaves the file to undo.
    std::optional<JobRecord::Change> change;
    if (record) {
        if (const std::optional<FileState> after = FileState::at(temp))
            change = record->beforeCreate(target, *after, AccessState::at(temp));
    }
    if (testhooks::beforeRename)
        testhooks::beforeRename();
    if (const std::error_code ec = platform::renameNoReplace(temp, target)) {
        work.remove(temp);
        if (change)
            record->abandon(*change);
        if (ec == std::errc::file_exists)
            throw FileError("改写文件", target, kChangedDuringJob);
        FileError::fromErrorCode("替换文件", target, ec);
    }
    if (testhooks::afterRename)
        testhooks::afterRename();
    work.released(temp);
    if (change)
        record->done(*change);
}

void SafeRewrite::commit()
{
    if (batch_ && targetExists_) {
        // Finished. A large file is made durable here, while other workers do the same (the file system
        // commits their syncs together); a small one waits for the batch, which makes the small files it
        // holds durable with one sync. The batch then checks the target and renames (or writes in place), in
        // list order.
        writer_->flushAll();
        if (!inPlace_)
            takeOldAccess();
        std::error_code ec;
        const platform::FileStatus written = platform::status(writer_->descriptor(), ec);
        const bool together = !inPlace_ && !ec && ReplaceBatch::syncsTogether(written.id.size);
        if (!together)
            writer_->sync();
        writer_->close();
        writer_.reset();
        // The old content is kept and the change noted here too, beside the other workers' notes. A write in
        // place keeps and notes it when it writes.
        std::optional<JobRecord::Change> change;
        if (record_ && !inPlace_) {
            const std::optional<FileState> after = ec ? FileState::at(temp_) : FileState::of(written.id);
            if (after)
                change = record_->beforeReplace(target_, *after, AccessState::at(temp_), together);
        }
        // For the small files the batch makes the notes durable too, one journal sync for the files held
        // meanwhile; a large file's note is synced here, beside its content, so that its rename waits for
        // no sync.
        batch_->hold(batchIndex_, temp_, target_, expected_, work_, record_, inPlace_, std::move(change),
                     !together, !together || !change);
        tempLive_ = false;
        return;
    }
    if (newFiles_ && !inPlace_) {
        // After the last write, which would clear the set-ID bits for anyone but root.
        if (targetExists_)
            takeOldAccess();
        writer_->close();
        writer_.reset();
        newFiles_->hold(temp_, target_, targetExists_, expected_, work_, record_, offerKeepLinks_);
        tempLive_ = false;
        return;
    }
    // A file appears under its name, new or replaced, only once its content would survive a crash.
    writer_->sync();
    // After the last write, which would clear the set-ID bits for anyone but root.
    if (targetExists_ && !inPlace_)
        takeOldAccess();
    writer_->close();
    writer_.reset();
    if (inPlace_) {
        commitInPlace();
        return;
    }
    if (!targetExists_) {
        tempLive_ = false; // nameNewFile removes it when it fails
        nameNewFile(temp_, target_, work_, record_);
        platform::syncFolder(target_.parent_path());
        return;
    }
    tempLive_ = false; // replaceIfUnchanged removes it when it fails
    replaceIfUnchanged(temp_, target_, expected_, work_, record_, offerKeepLinks_);
    platform::syncFolder(target_.parent_path());
}

bool SafeRewrite::matchesTarget()
{
    return targetExists_ && matches(target_);
}

bool SafeRewrite::matches(const fs::path& file)
{
    writer_->flushAll();
    std::error_code ec;
    const FileDescriptor now = platform::openForReading(temp_, ec);
    if (!now)
        FileError::fromErrorCode("读取文件", temp_, ec);
    const FileDescriptor old = platform::openForReading(file, ec);
    if (!old)
        FileError::fromErrorCode("读取文件", file, ec);
    const platform::FileStatus a = platform::status(now, ec);
    if (ec)
        FileError::fromErrorCode("读取文件", temp_, ec);
    const platform::FileStatus b = platform::status(old, ec);
    if (ec)
        FileError::fromErrorCode("读取文件", file, ec);
    if (a.id.size != b.id.size)
        return false;
    constexpr std::size_t kPiece = 256 * 1024;
    std::vector<char> left(kPiece), right(kPiece);
    for (std::uint64_t at = 0; at < a.id.size;) {
        const std::size_t l = platform::readAt(now, at, left.data(), kPiece, ec);
        if (ec)
            FileError::fromErrorCode("读取文件", temp_, ec);
        const std::size_t r = platform::readAt(old, at, right.data(), kPiece, ec);
        if (ec)
            FileError::fromErrorCode("读取文件", file, ec);
        if (l != r || l == 0 || std::memcmp(left.data(), right.data(), l) != 0)
            return false;
        at += l;
    }
    return true;
}

void SafeRewrite::commitInPlace()
{
    tempLive_ = false; // writeOverInPlace removes it
    writeOverInPlace(temp_, target_, expected_, work_, record_);
}

void writeOverInPlace(const fs::path& temp, const fs::path& target, const FileIdentity& expected,
                      WorkFiles& work, JobRecord* record)
{
    struct TempGuard
    {
        WorkFiles& work;
        const fs::path& temp;
        ~TempGuard() { work.remove(temp); }
    } tempGuard{work, temp};

    platform::FileStatus now;
    std::error_code ec;
    const FileDescriptor fd = platform::openForUpdate(target, now, ec);
    if (!fd)
        FileError::fromErrorCode("写入文件", target, ec);
    lockBriefly(fd);
    // What counts is the file as it is once locked.
    now = platform::status(fd, ec);
    if (ec || !(now.id == expected))
        throw FileError("改写文件", target, kChangedDuringJob);

    fs::path kept;
    try {
        kept = work.keepOldContent(fd, target);
        work.noteInPlaceWrite(kept, target, temp, now.id.device, now.id.inode, now.id.mtimeNs);
    } catch (...) {
        if (!kept.empty())
            platform::removeFile(kept);
        throw;
    }

    std::error_code err;
    {
        const FileDescriptor in = platform::openForReading(temp, err);
        if (in)
            err = copyOver(in, fd);
    }
    // The write cleared the set-ID bits (for anyone but root); the file's other access stays with its inode.
    platform::takeAccess(target, now.access);
    if (err) {
        std::error_code back;
        {
            const FileDescriptor old = platform::openForReading(kept, back);
            if (old)
                back = copyOver(old, fd);
        }
        platform::takeAccess(target, now.access);
        if (back)
            throw FileError("写入文件", target,
                            systemErrorText(err) + "；恢复原来的内容也失败了（" + systemErrorText(back) +
                                "），原来的内容保存在“" + platform::textOf(kept) + "”");
        work.noteInPlaceDone(kept);
        platform::removeFile(kept);
        throw FileError("写入文件", target, systemErrorText(err) + "；文件已恢复原来的内容");
    }
    // The copy that guarded the write is the old content that undo puts back.
    if (record) {
        if (const auto state = FileState::at(target))
            record->done(record->adoptCopy(kept, target, now, *state));
    }
    work.noteInPlaceDone(kept);
    platform::removeFile(kept); // gone already when the record took it
}

} // namespace lindquay
