// Writes a deterministic test file of UTF-8 lines, LF-terminated. The default kind, mixed: ASCII and Chinese,
// about 30% repeats of earlier lines, some empty lines, some made of tabs and spaces only, a few long lines
// of thousands of characters, and the word "needle" in about 5% of the lines (the benchmarks' key).
// The kinds for the sort orders, each with about 30% repeats too:
//   words     mixed-case English words ("Invoice total NORTH")
//   numbered  numbered names ("文件12.txt", "report-7-v03.log", "第105章")
//   names     Chinese personal names, some with a Latin name beside them
//   lindquay_bench_gen [--kind mixed|words|numbered|names] LINES OUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

const char* const kWords[] = {"alpha",   "beta",  "Gamma", "delta", "order",  "invoice",  "customer", "Total",
                              "2024-05", "id=",   "OK",    "error", "path",   "/usr/lib", "value",    "x",
                              "Lorem",   "ipsum", "dolor", "sit",   "amet",   "12345",    "0.75",     "TAB",
                              "north",   "south", "EAST",  "west",  "report", "line",     "data",     "q"};

// Common Chinese characters, each three bytes in UTF-8.
const char kHanzi[] =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产"
    "种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业"
    "本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利"
    "比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文"
    "总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干"
    "做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共"
    "权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张"
    "信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验"
    "连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写"
    "存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙";
constexpr std::size_t kHanziCount = (sizeof kHanzi - 1) / 3;

const char* const kEnglish[] = {"apple",  "Banana", "cherry", "Delta",  "echo",   "Foxtrot", "golf",
                                "Hotel",  "india",  "JULIET", "kilo",   "Lima",   "mike",    "November",
                                "oscar",  "Papa",   "quebec", "Romeo",  "sierra", "TANGO",   "uniform",
                                "Victor", "whisky", "x-ray",  "Yankee", "zulu",   "Invoice", "total",
                                "NORTH",  "report", "Error",  "ok"};

const char* const kNumberedStems[] = {"文件", "report-", "第", "img_", "Chapter ", "版本v", "file", "日志-"};
const char* const kNumberedTails[] = {".txt", ".log", "章", ".png", "", ".md", ".TXT", ".csv"};

// Common surnames, each three bytes in UTF-8.
const char kSurnames[] =
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任"
    "沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤";
constexpr std::size_t kSurnameCount = (sizeof kSurnames - 1) / 3;

void appendWord(std::string& line, Random& rng)
{
    line += kWords[rng.below(sizeof kWords / sizeof kWords[0])];
}

void appendHanzi(std::string& line, Random& rng, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        line.append(kHanzi + 3 * rng.below(kHanziCount), 3);
}

// One fresh line of about `target` characters.
void makeLine(std::string& line, Random& rng, std::size_t target)
{
    line.clear();
    std::size_t chars = 0;
    while (chars < target) {
        const std::size_t kind = rng.below(10);
        if (kind < 4) {
            const std::size_t before = line.size();
            appendWord(line, rng);
            chars += line.size() - before;
        } else if (kind < 8) {
            const std::size_t n = 1 + rng.below(6);
            appendHanzi(line, rng, n);
            chars += n;
        } else {
            line += kind == 8 ? ' ' : '\t';
            ++chars;
            continue;
        }
        if (rng.below(4) == 0) {
            line += ' ';
            ++chars;
        }
    }
}

void makeWords(std::string& line, Random& rng)
{
    line.clear();
    for (std::size_t n = 1 + rng.below(6); n > 0; --n) {
        if (!line.empty())
            line += ' ';
        line += kEnglish[rng.below(sizeof kEnglish / sizeof kEnglish[0])];
    }
}

void makeNumbered(std::string& line, Random& rng)
{
    line = kNumberedStems[rng.below(sizeof kNumberedStems / sizeof kNumberedStems[0])];
    const std::size_t digits = 1 + rng.below(rng.below(4) == 0 ? 9 : 4);
    // Some numbers keep leading zeros, as counters padded to a width do.
    const bool padded = rng.below(5) == 0;
    for (std::size_t i = 0; i < digits; ++i)
        line += static_cast<char>('0' + (i == 0 && !padded ? 1 + rng.below(9) : rng.below(10)));
    if (rng.below(4) == 0) {
        line += "-v";
        line += std::to_string(rng.below(20));
    }
    line += kNumberedTails[rng.below(sizeof kNumberedTails / sizeof kNumberedTails[0])];
}

void makeName(std::string& line, Random& rng)
{
    line.assign(kSurnames + 3 * rng.below(kSurnameCount), 3);
    appendHanzi(line, rng, 1 + rng.below(2));
    if (rng.below(8) == 0) {
        line += " (";
        line += kEnglish[rng.below(sizeof kEnglish / sizeof kEnglish[0])];
        line += ')';
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string kind = "mixed";
    if (argc >= 3 && std::strcmp(argv[1], "--kind") == 0) {
        kind = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc > 4 ||
        (kind != "mixed" && kind != "words" && kind != "numbered" && kind != "names")) {
        std::fprintf(stderr,
                     "usage: lindquay_bench_gen [--kind mixed|words|numbered|names] LINES OUT [SEED]\n");
        return 2;
    }
    const std::uint64_t lines = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 20240521;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    Random rng(seed);
    // Earlier lines that repeats are drawn from; a bounded pool keeps memory flat at any size.
    std::vector<std::string> pool(1 << 16);
    std::size_t poolFilled = 0;
    std::string line;
    for (std::uint64_t n = 0; n < lines; ++n) {
        const std::size_t roll = rng.below(1000);
        if (roll < 300 && poolFilled > 0) {
            const std::string& again = pool[rng.below(poolFilled)];
            std::fwrite(again.data(), 1, again.size(), out);
            std::fputc('\n', out);
            continue;
        }
        if (kind == "words") {
            makeWords(line, rng);
        } else if (kind == "numbered") {
            makeNumbered(line, rng);
        } else if (kind == "names") {
            makeName(line, rng);
        } else if (roll < 320) {
            line.clear();
        } else if (roll < 330) {
            line.assign(1 + rng.below(6), ' ');
            for (char& c : line) {
                if (rng.below(2))
                    c = '\t';
            }
        } else if (roll < 331) {
            makeLine(line, rng, 2000 + rng.below(4000));
        } else {
            makeLine(line, rng, 6 + rng.below(40));
            if (roll < 382)
                line = rng.below(2) ? "needle " + line : line + " needle";
        }
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        if (poolFilled < pool.size())
            pool[poolFilled++] = line;
        else
            pool[rng.below(pool.size())] = line;
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
