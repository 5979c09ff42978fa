/*
 * Turns the figures gathered from a job into one summary line, one line per file, and a JSON form
 * that can be read back. figuresText() words the counts both for summary(), which hands it totals
 * over the job, and for details(), which hands it one file. toJson() stores fields together with
 * texts and totals computed from them; fromJson() leaves the computed ones to be worked out again.
 * Files are told apart by their role string and wording is picked by command, so a new role or
 * command has to be followed through these branches.
 */
#include "job/JobReport.h"

#include "textio/NumberText.h"
#include "textio/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace lindquay {

namespace {

using nlohmann::json;

// A path's bytes as hex digits, two to a byte: what "path_bytes" holds where "path" cannot show them.
std::string hexBytes(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte such as 0xE9 could be negative and
        // index before the table. As unsigned it gives 14 and 9, so "e9".
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Reverses hexBytes() and takes capital digits too. An odd length or a character that is not a hex
// digit gives no value at all, so a damaged field never yields part of a path; empty input gives
// an empty string.
std::optional<std::string> fromHex(std::string_view hex)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "2f", high is 2 and low is 15, which makes 47, the byte of "/".
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Counts as people read them: 1,234,567.
std::string number(std::uint64_t n)
{
    return groupedNumber(n);
}

std::string duration(double seconds)
{
    char text[64];
    // Decimals fall away as the time grows: 3.456 gives "3.46 秒" and 42.34 gives "42.3 秒".
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.2f 秒", seconds);
    else if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    else
        std::snprintf(text, sizeof text, "%d 分 %d 秒", static_cast<int>(seconds) / 60,
                      static_cast<int>(std::lround(seconds)) % 60);
    return text;
}

// Figures of one file or of the whole job (filesLeft: the files left as they were), as the command has them.
std::string figuresText(const std::string& command, const FileFigures& f, std::size_t filesLeft)
{
    std::string text = "读取 " + number(f.linesRead) + " 行";
    if (command == "find")
        return text + "，找到 " + number(f.linesFound) + " 行";
    if (command == "split")
        return text + "，生成 " + number(f.pieces) + " 个文件";
    if (command == "replace") {
        // The count decides here, not the unchanged flag, so totals without a single replacement
        // read as no change and filesLeft is not mentioned.
        if (f.replacements == 0)
            return text + "，无变化";
        text += "，修改 " + number(f.linesChanged) + " 行，替换 " + number(f.replacements) + " 处";
        if (filesLeft > 0)
            text += "，" + number(filesLeft) + " 个文件无变化";
        return text;
    }
    if (command == "convert") {
        // Convert has no count of changed lines to go by, so the flag decides; for a whole job
        // summary() sets it only when every finished input was left alone.
        if (f.unchanged)
            return text + "，无变化";
        text += "，写入 " + number(f.linesWritten) + " 行";
        if (f.charsReplaced > 0)
            text += "，" + number(f.charsReplaced) + " 个无法转换的字符写作 U+FFFD";
        if (filesLeft > 0)
            text += "，" + number(filesLeft) + " 个文件无变化";
        return text;
    }
    // Reached by merge, sort, headtail, delete and dedup, and by a command not known here; only
    // the two that drop lines add a removed count.
    text += "，写入 " + number(f.linesWritten) + " 行";
    if (command == "delete" || command == "dedup")
        text += "，删除 " + number(f.linesRemoved) + " 行";
    return text;
}

} // namespace

std::string bytesText(std::uint64_t bytes)
{
    char text[64];
    // Largest unit first, since a size that passes one test passes the smaller ones too. 3584
    // bytes fails the first two, and 3584 / 1024 gives "3.5 KiB".
    if (bytes >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
    else if (bytes >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ull << 20));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%llu 字节", static_cast<unsigned long long>(bytes));
    return text;
}

std::string commandCaption(const std::string& command)
{
    if (command == "split")
        return "文本文件拆分";
    if (command == "merge")
        return "文本文件合并";
    if (command == "delete")
        return "特定行删除";
    if (command == "find")
        return "特定行查找";
    if (command == "dedup")
        return "删除重复行";
    if (command == "sort")
        return "文本行排序";
    if (command == "headtail")
        return "设置行首行尾";
    if (command == "replace")
        return "文本替换";
    if (command == "convert")
        return "编码转换";
    if (command == "undo")
        return "撤销上次处理";
    // An unknown command serves as its own caption.
    return command;
}

// Merge's output and the roles an undo gives are not "input", so they do not count here.
std::size_t JobReport::filesDone() const
{
    std::size_t done = 0;
    for (const auto& f : files) {
        if (f.role == "input")
            ++done;
    }
    return done;
}

// The member pointer picks the figure to add, so one loop serves them all:
// total(&FileFigures::pieces) sums the pieces of the listed files.
std::uint64_t JobReport::total(std::uint64_t FileFigures::*figure) const
{
    std::uint64_t sum = 0;
    for (const auto& f : files) {
        // Merge's output holds the lines of the inputs: its lines are counted once, as written.
        if (f.role == "input" || figure == &FileFigures::linesWritten)
            sum += f.*figure;
    }
    return sum;
}

// Undo and refusal return early with texts of their own. A stopped job tells how far it got, and
// the remaining outcomes tell figures and time; to both of these the counts of notes and the cost
// of keeping old content are added.
std::string JobReport::summary() const
{
    const std::size_t done = filesDone();
    std::string text;
    if (command == "undo") {
        std::size_t restored = 0, removed = 0, left = 0;
        for (const auto& f : files) {
            // A true comparison adds 1. A file with the role "gone" falls in none of the three
            // counts.
            restored += f.role == "restored";
            removed += f.role == "removed";
            left += f.role == "left";
        }
        text = "已撤销：";
        if (restored > 0)
            text += "恢复 " + number(restored) + " 个文件";
        if (restored > 0 && removed > 0)
            text += "，";
        if (removed > 0)
            text += "删除 " + number(removed) + " 个新文件";
        if (restored == 0 && removed == 0)
            text += "没有恢复或删除任何文件";
        if (outcome == "cancelled")
            text += "（已取消，其余的文件留待下次撤销）";
        if (left > 0) {
            text += "；" + number(left) + " 个文件保持原样：";
            std::size_t named = 0;
            for (const auto& f : files) {
                if (f.role != "left")
                    continue;
                // At most three files are named. With five left alone, the fourth adds " 等" and
                // ends the loop; with exactly three, the loop runs out and nothing is added.
                if (named == 3) {
                    text += " 等";
                    break;
                }
                // named++ tests the value before the increment, so the first path gets only its
                // opening quote and later ones a separator as well.
                text += (named++ ? "、“" : "“") + f.path + "”";
            }
        }
        return text;
    }
    // A refused job has no progress to tell, so the reason stands alone, or a fixed text when
    // error is empty.
    if (outcome == "refused")
        return error.empty() ? std::string("未处理：作业被拒绝") : "未处理：" + error;
    if (outcome == "cancelled" || outcome == "failed" || outcome == "internal-error" ||
        outcome == "interrupted") {
        text = outcome == "cancelled"     ? "已取消：完成 "
               : outcome == "interrupted" ? "作业中断：完成 "
                                          : "出错停止：完成 ";
        text += number(done) + " 个文件";
        // Finished files are in list order, so the one after them is where the job stopped: with 5
        // listed and 2 done, it is the 3rd. When all are done there is no such file to name.
        if (done < listed)
            text += "，第 " + number(done + 1) + " 个文件保持原样";
    } else {
        const std::uint64_t found = total(&FileFigures::linesFound);
        // A search without a match leads with that result and puts the figures in brackets; the
        // same test after the duration closes the bracket, so the two must stay alike.
        if (command == "find" && found == 0)
            text = std::string(kNothingFound) + "（";
        else
            text = commandCaption(command) + "：";
        text += "处理 " + number(done) + " 个文件，";
        // The totals go into a FileFigures so that figuresText() can word them like those of a
        // single file.
        FileFigures sum;
        sum.linesRead = total(&FileFigures::linesRead);
        sum.linesWritten = total(&FileFigures::linesWritten);
        sum.linesRemoved = total(&FileFigures::linesRemoved);
        sum.linesFound = found;
        sum.pieces = total(&FileFigures::pieces);
        sum.linesChanged = total(&FileFigures::linesChanged);
        sum.replacements = total(&FileFigures::replacements);
        sum.charsReplaced = total(&FileFigures::charsReplaced);
        std::size_t left = 0;
        for (const auto& f : files)
            left += f.role == "input" && f.unchanged;
        // With 3 files done and 1 left alone, unchanged is false and the 1 is passed on to be told
        // separately. With all 3 left alone it is true and 0 is passed, so the same fact is not
        // told twice. done > 0 keeps a job that finished no file from being marked unchanged.
        sum.unchanged = done > 0 && left == done;
        text += figuresText(command, sum, sum.unchanged ? 0 : left);
        text += "，用时 " + duration(seconds);
        if (command == "find" && found == 0)
            text += "）";
    }
    if (command != "undo") {
        std::size_t unchanged = 0, notText = 0, copies = 0;
        for (const auto& f : files) {
            for (const auto& note : f.notes) {
                // Notes are recognised by their exact text, so these constants are keys as well as
                // wording: after a change to one, notes in reports read back from JSON would no
                // longer be counted.
                unchanged += note == kUnchangedNote;
                notText += note == kNotTextNote;
                copies += note == kOutputCopyNote;
            }
        }
        if (unchanged > 0)
            text += "；" + number(unchanged) + " 个文件无变化";
        if (notText > 0)
            text += "；" + number(notText) + " 个文件看起来不是文本文件，未作改动";
        if (copies > 0)
            text += "；" + number(copies) + " 个输出文件是原样的副本";
    }
    // Files kept by a second hard link are left out, as they cost nothing.
    if (keptCopies > 0)
        text +=
            "；为撤销复制了 " + number(keptCopies) + " 个文件的原内容（" + bytesText(keptCopyBytes) + "）";
    // When undo is lost for the whole job, the number of single files not kept adds nothing, so it
    // is told only otherwise.
    if (undoLost)
        text += "；这项作业不能撤销";
    else if (notKept > 0)
        text += "；" + number(notKept) + " 个文件的原内容未保存，不能撤销";
    return text;
}

std::vector<std::string> JobReport::details() const
{
    std::vector<std::string> lines;
    for (const auto& f : files) {
        std::string line = f.path + "：";
        if (command == "undo") {
            // An undo shows notes in place of line counts: the first follows the path directly,
            // later ones come after "；". Without notes only the path and its colon remain.
            line += f.notes.empty() ? std::string() : f.notes.front();
            for (std::size_t i = 1; i < f.notes.size(); ++i)
                line += "；" + f.notes[i];
            lines.push_back(line);
            continue;
        }
        // Merge's files need wording of their own: figuresText() would give both counts, while an
        // input is only read and the output only written.
        if (f.role == "output")
            line += "写入 " + number(f.linesWritten) + " 行";
        else if (command == "merge")
            line += "读取 " + number(f.linesRead) + " 行";
        else
            line += figuresText(command, f, 0);
        // Encoding and line ending go together: an empty encoding hides both.
        if (!f.encoding.empty())
            line += "；" + f.encoding + "，" + f.lineEnding;
        for (const auto& note : f.notes)
            line += "；" + note;
        lines.push_back(line);
    }
    // Notes on the job as a whole come last and carry no path.
    for (const auto& note : notes)
        lines.push_back(note);
    return lines;
}

std::string JobReport::toJson() const
{
    // An array from the start, so that a job without files gives [] and not null.
    json files_ = json::array();
    for (const auto& f : files) {
        json file = {{"index", f.index},
                     {"path", f.path},
                     {"role", f.role},
                     {"linesRead", f.linesRead},
                     {"linesWritten", f.linesWritten},
                     {"linesRemoved", f.linesRemoved},
                     {"linesFound", f.linesFound},
                     {"pieces", f.pieces},
                     {"linesChanged", f.linesChanged},
                     {"replacements", f.replacements},
                     {"charsReplaced", f.charsReplaced},
                     {"unchanged", f.unchanged},
                     {"encoding", f.encoding},
                     {"lineEnding", f.lineEnding},
                     {"notes", f.notes},
                     {"outputs", f.outputs}};
        // "path" shows a name that is not UTF-8 with replacement characters; a script finds the file by
        // these bytes.
        if (!utf8::isValid(f.path))
            file["path_bytes"] = hexBytes(f.path);
        files_.push_back(std::move(file));
    }
    // The caption, summary, filesDone and totals are worked out here for whoever reads the JSON.
    // nlohmann::json turns a braced list of name and value pairs into an object.
    json report = {
        {"version", kReportVersion},
        {"command", command},
        {"caption", commandCaption(command)},
        {"outcome", outcome},
        {"error", error},
        {"summary", summary()},
        {"listed", listed},
        {"filesDone", filesDone()},
        {"seconds", seconds},
        {"totals",
         {{"linesRead", total(&FileFigures::linesRead)},
          {"linesWritten", total(&FileFigures::linesWritten)},
          {"linesRemoved", total(&FileFigures::linesRemoved)},
          {"linesFound", total(&FileFigures::linesFound)},
          {"pieces", total(&FileFigures::pieces)},
          {"linesChanged", total(&FileFigures::linesChanged)},
          {"replacements", total(&FileFigures::replacements)},
          {"charsReplaced", total(&FileFigures::charsReplaced)}}},
        {"undo",
         {{"undoable", undoable},
          {"keptLinks", keptLinks},
          {"keptCopies", keptCopies},
          {"keptCopyBytes", keptCopyBytes},
          {"notKept", notKept}}},
        {"files", files_},
        {"notes", notes},
    };
    // Only an undo's report has this member; it counts files by the role the undo gave them.
    if (command == "undo") {
        const auto count = [this](const char* role) {
            return std::count_if(files.begin(), files.end(),
                                 [role](const FileFigures& f) { return f.role == role; });
        };
        report["undone"] = {
            {"restored", count("restored")}, {"removed", count("removed")}, {"left", count("left")}};
    }
    // Text that is not valid UTF-8 is shown with replacement characters; a path keeps its bytes beside.
    return report.dump(2, ' ', false, json::error_handler_t::replace);
}

// Throws nlohmann's exceptions when the text is not valid JSON or a member cannot be converted to
// the type asked for. A missing member takes the default given beside its name, so a report with
// fewer members still loads.
JobReport JobReport::fromJson(const std::string& text)
{
    const json j = json::parse(text);
    JobReport r;
    r.command = j.value("command", "");
    r.outcome = j.value("outcome", "");
    r.error = j.value("error", "");
    r.listed = j.value("listed", std::size_t{0});
    r.seconds = j.value("seconds", 0.0);
    // Without an "undo" member the fields keep their initial values: nothing kept, not undoable.
    if (const auto u = j.find("undo"); u != j.end()) {
        r.undoable = u->value("undoable", false);
        r.keptLinks = u->value("keptLinks", std::size_t{0});
        r.keptCopies = u->value("keptCopies", std::size_t{0});
        r.keptCopyBytes = u->value("keptCopyBytes", std::uint64_t{0});
        r.notKept = u->value("notKept", std::size_t{0});
    }
    for (const auto& f : j.value("files", json::array())) {
        FileFigures ff;
        ff.index = f.value("index", std::size_t{0});
        ff.path = f.value("path", "");
        // "path" had its invalid bytes replaced when it was written, so it may no longer name the
        // file on disk. The hex form takes its place when it is present and well formed; otherwise
        // the shown path stays.
        if (const auto bytes = f.find("path_bytes"); bytes != f.end() && bytes->is_string()) {
            if (auto exact = fromHex(bytes->get<std::string>()))
                ff.path = std::move(*exact);
        }
        // A file without a role counts as a listed one, which is also how FileFigures starts out.
        ff.role = f.value("role", "input");
        ff.linesRead = f.value("linesRead", std::uint64_t{0});
        ff.linesWritten = f.value("linesWritten", std::uint64_t{0});
        ff.linesRemoved = f.value("linesRemoved", std::uint64_t{0});
        ff.linesFound = f.value("linesFound", std::uint64_t{0});
        ff.pieces = f.value("pieces", std::uint64_t{0});
        ff.linesChanged = f.value("linesChanged", std::uint64_t{0});
        ff.replacements = f.value("replacements", std::uint64_t{0});
        ff.charsReplaced = f.value("charsReplaced", std::uint64_t{0});
        ff.unchanged = f.value("unchanged", false);
        ff.encoding = f.value("encoding", "");
        ff.lineEnding = f.value("lineEnding", "");
        ff.notes = f.value("notes", std::vector<std::string>{});
        r.files.push_back(std::move(ff));
    }
    r.notes = j.value("notes", std::vector<std::string>{});
    return r;
}

} // namespace lindquay
