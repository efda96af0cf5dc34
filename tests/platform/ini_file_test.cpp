#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "platform/files.h"
#include "platform/native_file.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    std::string native(std::string_view relative) const { return temporary_.native(relative); }
    ByteText at(std::string_view utf8Relative) const { return temporary_.at(utf8Relative); }

    // Paths are UTF-8 text whatever the platform (a plain string means the ANSI code page on
    // Windows).
    static fs::path utf8Path(const std::string& path) {
        return fs::path(std::u8string(path.begin(), path.end()));
    }
    static void put(const std::string& path, std::string_view bytes) {
        std::ofstream(utf8Path(path), std::ios::binary) << bytes;
    }
    static std::string get(const std::string& path) {
        std::ifstream in(utf8Path(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // An outside edit in place that keeps the size: only the modification time tells.
    static void rewriteInPlace(const std::string& path, std::string_view bytes) {
        const auto stamp = fs::last_write_time(utf8Path(path));
        std::fstream(utf8Path(path), std::ios::binary | std::ios::in | std::ios::out) << bytes;
        fs::last_write_time(utf8Path(path), stamp - std::chrono::hours(1));
    }
    // Makes the next call read the file again, as any outside edit would.
    static void touch(const std::string& path) {
        fs::last_write_time(utf8Path(path),
                            fs::last_write_time(utf8Path(path)) - std::chrono::seconds(1));
    }
    // The file's identity (the inode on Linux, the file index on Windows).
    static std::uintmax_t inode(const std::string& path) {
        native::FileStamp stamp;
        return native::fileState(path, &stamp) == native::FileState::regular ? stamp.inode : 0;
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(utf8Path(dir_))) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace(name.begin(), name.end());
        }
        return names;
    }

    fixture::TemporaryDirectory temporary_;
    const std::string& dir_ = temporary_.path();
};

ByteText G(const char* utf8) {
    return gbk(utf8);
}

TEST_F(IniFileTest, ReadingRules) {
    struct Case {
        std::string content;
        const char* section;
        const char* key;
        std::optional<std::string> value;  // nothing: the default
    };
    const Case cases[] = {
        {"[Sec]\r\nKey=v\r\n", "sEC", "kEY", "v"},
        {"[s]\r\na=1\r\na=2\r\n", "s", "a", "1"},
        {"[s]\r\na=1\r\n[S]\r\na=2\r\nb=3\r\n", "s", "a", "1"},
        {"[s]\r\na=1\r\n[S]\r\na=2\r\nb=3\r\n", "s", "b", std::nullopt},
        {"[s]\r\na=\"x y\"\r\n", "s", "a", "x y"},
        {"[s]\r\na='q'\r\n", "s", "a", "q"},
        {"[s]\r\na=\"\"\r\n", "s", "a", ""},
        {"[s]\r\na=\"x'\r\n", "s", "a", "\"x'"},
        {"[s]\r\na=\"\r\n", "s", "a", "\""},
        {" \t[ s ] \t\r\n \t a \t= \t v  v \t\r\n", "s", "a", "v  v"},
        {"[s]\ra=1\rb=2", "s", "b", "2"},
        {"[s]\na=1\nb=2\n", "s", "b", "2"},
        {"[s]\r\n\r\n\n\r\r\n;b=9\r\nb=2\r\n", "s", "b", "2"},
        {";[s]\r\nb=1\r\n", "s", "b", std::nullopt},
        {"b=0\r\n[s]\r\n", "s", "b", std::nullopt},
        {"[s]\r\na=b=c\r\n", "s", "a", "b=c"},
        {"[s]\r\na\r\n", "s", "a", std::nullopt},
        {"[s]\r\nA=\r\n", "s", "a", ""},
        {"[s] trailing\r\na=1\r\n", "s", "a", "1"},
        {"[a]b]\r\nk=1\r\n", "a]b", "k", "1"},
        // A '[' that no ']' closes begins a key line, or a line of nothing: later keys stay in
        // the section before it. Keys may begin with ';'.
        {"[s]\r\n[abc=1\r\nb=2\r\n", "s", "[abc", "1"},
        {"[s]\r\n[abc=1\r\nb=2\r\n", "s", "b", "2"},
        {"[s]\r\n[abc=1\r\nb=2\r\n", "abc=1", "b", std::nullopt},
        {"[s]\r\n[abc\r\nb=2\r\n", "s", "b", "2"},
        {"[s]\r\n[abc\r\nb=2\r\n", "abc", "b", std::nullopt},
        {"[s]\r\n[a]b=1\r\n", "a", "b", std::nullopt},
        {"[s]\r\n[a]b=1\r\n", "s", "[a]b", std::nullopt},
        {"[s]\r\n;k=v\r\n", "s", ";k", "v"},
        {"[s]\r\n ; k = v\r\n", "s", "; k", "v"},
        {"[s]\r\n;k\r\n", "s", ";k", std::nullopt},
        // GBK trail bytes are neither brackets nor letters: 乚 is 81 5D, 丄 81 41, 乤 81 61.
        {gbk("[乚\r\na=1\r\n").str(), "乚", "a", std::nullopt},
        {gbk("[s]\r\n[乚=1\r\n").str(), "s", "[乚", "1"},
        {gbk("[乚]\r\na=1\r\n").str(), "乚", "a", "1"},
        {gbk("[丄]\r\na=1\r\n").str(), "乤", "a", std::nullopt},
        {gbk("[s]\r\n乤=1\r\n").str(), "s", "丄", std::nullopt},
        {gbk("[小说]\r\n斗破苍穹=/run/斗破苍穹.rar\r\n").str(), "小说", "斗破苍穹",
         gbk("/run/斗破苍穹.rar").str()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "read" + std::to_string(n++) + ".ini";
        put(native(name), c.content);
        const ByteText value = iniRead(at(name), G(c.section), G(c.key), ByteText("default"));
        EXPECT_EQ(value, ByteText(c.value.value_or("default"))) << c.content;
    }
}

TEST_F(IniFileTest, ReadingArgumentsAndLimits) {
    put(native("f.ini"), "[s]\r\nk=v\r\nlong=" + std::string(20000, 'x') + "\r\n");
    const ByteText file = at("f.ini");
    const ByteText none("default");
    fs::create_directory(utf8Path(native("dir.ini")));
    struct Case {
        ByteText file, section, key;
        ByteText expected;
    };
    const Case cases[] = {
        {ByteText(" \t\x01") + file, ByteText("\x1F s"), ByteText("\n k"), ByteText("v")},
        {file, ByteText("s "), ByteText("k\t"), ByteText("v")},
        {file, ByteText("s"), ByteText("long"), ByteText(std::string(10239, 'x'))},
        {ByteText("   "), ByteText("s"), ByteText("k"), ByteText()},
        {file, ByteText(" \t"), ByteText("k"), ByteText()},
        {file, ByteText("s"), ByteText("\x1F"), ByteText()},
        {at("missing.ini"), ByteText("s"), ByteText("k"), none},
        {at("dir.ini"), ByteText("s"), ByteText("k"), none},
        {gbk(dir_ + "/") + ByteText("\xFF\xFF"), ByteText("s"), ByteText("k"), none},
        {file, ByteText("t"), ByteText("k"), none},
        {file, ByteText("s"), ByteText("x"), none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iniRead(c.file, c.section, c.key, none), c.expected)
            << c.file.str() << " [" << c.section.str() << "] " << c.key.str();
    EXPECT_EQ(iniRead(file, ByteText("s"), ByteText("x")), ByteText());
}

TEST_F(IniFileTest, WritesSpliceIntoTheOriginalBytes) {
    struct Case {
        std::optional<std::string> before;  // nothing: no file
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    const Case cases[] = {
        {std::nullopt, "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"[s]\r\n  K \t= old ; x\r\nx=1\r\n", "s", "k", "new", "[s]\r\nK=new\r\nx=1\r\n"},
        {"[S]\r\nA=1\r\n", "s", "a", "2", "[S]\r\nA=2\r\n"},
        {"[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "c", "3",
         "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nb=2\r\n"},
        {"[s]\r\na=1\r\n; note\r\n\r\n", "s", "c", "3", "[s]\r\na=1\r\n; note\r\nc=3\r\n\r\n"},
        {"[s]\r\n\r\n", "s", "c", "3", "[s]\r\nc=3\r\n\r\n"},
        {"[s]\r\na=1\r\n\r\n", "t", "b", "2", "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n"},
        {"[s]\r\na=1", "t", "b", "2", "[s]\r\na=1\r\n[t]\r\nb=2\r\n"},
        {"[s]\r\na=1", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n"},
        {"[s]\r\na=1\r\n[t]\r\nb=2", "s", "a", "9", "[s]\r\na=9\r\n[t]\r\nb=2"},
        {"[s]\na=1\n", "s", "b", "2", "[s]\na=1\nb=2\r\n"},
        {"[s]\ra=1\r", "s", "a", "2", "[s]\ra=2\r"},
        {"\xFF\xFE\x01 odd\r\n[s]\r\n\x7F?\r\na=1\r\n;c\r\n", "s", "a", "2",
         "\xFF\xFE\x01 odd\r\n[s]\r\n\x7F?\r\na=2\r\n;c\r\n"},
        {"[s]\r\na=1\r\n[s]\r\nb=2\r\n", "s", "b", "3", "[s]\r\na=1\r\nb=3\r\n[s]\r\nb=2\r\n"},
        {"k=0\r\n; top", "s", "k", "v", "k=0\r\n; top\r\n[s]\r\nk=v\r\n"},
        {"[s]\r\nk=v\r\n", "s", "k", "v", "[s]\r\nk=v\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "write" + std::to_string(n++) + ".ini";
        if (c.before)
            put(native(name), *c.before);
        EXPECT_TRUE(iniWrite(at(name), G(c.section), G(c.key), G(c.value))) << c.after;
        EXPECT_EQ(get(native(name)), c.after) << c.before.value_or("(no file)");
        EXPECT_EQ(iniRead(at(name), G(c.section), G(c.key)), G(c.value)) << c.after;
    }
}

TEST_F(IniFileTest, WriteResults) {
    put(native("index.ini"), "[s]\r\nk=v\r\n");
    fs::create_directory(utf8Path(native("dir.ini")));
    struct Case {
        ByteText file, section, key, value;
        bool expected;
    };
    const Case cases[] = {
        {at("index.ini"), G("s"), G("k"), G("v"), true},  // already so: nothing to write
        {at("index.ini"), G(" s "), G("\x01 K"), G("v"), true},
        {at("index.ini"), G(" \t"), G("k"), G("v"), false},
        {at("index.ini"), G("s"), G("\x1F"), G("v"), false},
        {at("missing/index.ini"), G("s"), G("k"), G("v"), false},
        {at("dir.ini"), G("s"), G("k"), G("v"), false},
        {gbk(dir_ + "/") + ByteText("\xFF\xFF"), G("s"), G("k"), G("v"), false},
        {ByteText(" "), G("s"), G("k"), G("v"), false},
    };
    const auto inodeBefore = inode(native("index.ini"));
    for (const auto& c : cases)
        EXPECT_EQ(iniWrite(c.file, c.section, c.key, c.value), c.expected)
            << c.file.str() << " [" << c.section.str() << "] " << c.key.str();
    EXPECT_EQ(get(native("index.ini")), "[s]\r\nk=v\r\n");
    EXPECT_EQ(inode(native("index.ini")), inodeBefore);
    EXPECT_EQ(entries(), (std::set<std::string>{"dir.ini", "index.ini"}));
}

// A line break in a section, key or value would plant lines of its own: the listing-page title
// "x\r\nevil=/some/program\r\nz" would add the key "evil" to the library index. Such a write is
// refused whole; the file stays byte for byte as it was, or stays absent.
TEST_F(IniFileTest, WritesHoldingLineBreaksAreRefused) {
    const std::string existing = "[小说]\r\n甲=/run/甲.rar\r\n";
    const std::string planted = "x\r\nevil=/some/program\r\nz";
    struct Case {
        std::string section, key, value;
    };
    std::vector<Case> cases = {
        {"小说", planted, "/run/x.rar"},
        {planted, "作者", "某作者"},
        {"小说", "甲", planted},
    };
    for (const std::string lineBreak : {"\r", "\n", "\r\n", "\n\r"}) {
        for (const std::string& text :
             {lineBreak + "a", "a" + lineBreak, "a" + lineBreak + "b", "a" + lineBreak + "[b]"}) {
            cases.push_back({text, "甲", "v"});
            cases.push_back({"小说", text, "v"});
            cases.push_back({"小说", "甲", text});
            cases.push_back({"小说", "乙", text});  // a new key, which would be appended
        }
    }
    std::set<std::string> names;
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "refused" + std::to_string(n++) + ".ini";
        const std::string absent = "absent" + std::to_string(n) + ".ini";
        put(native(name), gbk(existing).str());
        names.insert(name);
        const std::string shown = c.section + "|" + c.key + "|" + c.value;
        EXPECT_FALSE(iniWrite(at(name), gbk(c.section), gbk(c.key), gbk(c.value))) << shown;
        EXPECT_EQ(get(native(name)), gbk(existing).str()) << shown;
        EXPECT_FALSE(iniWrite(at(absent), gbk(c.section), gbk(c.key), gbk(c.value))) << shown;
    }
    EXPECT_EQ(entries(), names);  // no new file, no temporary file
    EXPECT_EQ(iniRead(at("refused0.ini"), G("小说"), G("evil"), G("-")), G("-"));
    EXPECT_EQ(iniRead(at("refused2.ini"), G("小说"), G("甲")), G("/run/甲.rar"));
}

// Names that no profile file can hold as themselves can never be read back, and each write would
// add another line: they are refused. Look-alikes that do read back are written once and then
// replaced in place, however often they are written.
TEST_F(IniFileTest, NamesThatCannotReadBackAreRefused) {
    struct Case {
        ByteText section, key;
        bool accepted;
    };
    const Case cases[] = {
        {G("s"), G("a=b"), false},
        {G("s"), G("=b"), false},
        {G("s"), G("[a]"), false},  // reads as a section header
        {G("s"), G("[a]b"), false},
        {G("s"), G("[乚]"), false},
        {G("s"), ByteText("k\x81"), false},  // a lead byte takes the '=' as its trail byte
        {ByteText("s\x81"), G("k"), false},  // ... or the ']'
        {G("s"), G("[a"), true},
        {G("s"), G(";a"), true},
        {G("s"), G("a]b"), true},
        {G("s"), G("[乚"), true},  // 乚 is 81 5D: its trail byte is no ']'
        {G("s"), G("乚"), true},
        // 0x80 (the euro sign) and 0xFF stand alone, as code page 936 counts them.
        {G("s"), ByteText("\xC5\xB7\xD4\xAA\x80\xD6\xAE\xCA\xE9"), true},
        {G("s"), ByteText("k\x80"), true},
        {G("s"), ByteText("k\xFF"), true},
        {G("a]b"), G("k"), true},
        {G("[x"), G("k"), true},
        {G("[x]"), G("k"), true},
        {G("s=t"), G("k"), true},
        {G(";s"), G("k"), true},
    };
    const std::string existing = "[s]\r\nz=0\r\n";
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "names" + std::to_string(n++) + ".ini";
        const std::string shown = "[" + c.section.str() + "] " + c.key.str();
        put(native(name), existing);
        std::string afterFirst;
        for (const char* value : {"1", "2", "3"}) {
            EXPECT_EQ(iniWrite(at(name), c.section, c.key, G(value)), c.accepted) << shown;
            if (afterFirst.empty())
                afterFirst = get(native(name));
        }
        const std::string after = get(native(name));
        if (!c.accepted) {
            EXPECT_EQ(after, existing) << shown;
            EXPECT_FALSE(iniWrite(at("absent.ini"), c.section, c.key, G("1"))) << shown;
            EXPECT_FALSE(fs::exists(utf8Path(native("absent.ini")))) << shown;
            continue;
        }
        EXPECT_EQ(after.size(), afterFirst.size()) << shown;  // one line, rewritten in place
        EXPECT_EQ(iniRead(at(name), c.section, c.key), G("3")) << shown;
        touch(native(name));
        EXPECT_EQ(iniRead(at(name), c.section, c.key), G("3")) << shown;
        EXPECT_EQ(iniRead(at(name), G("s"), G("z")), G("0")) << shown;
    }
}

// A key line must read back as the very key and value written, by the reader's own rules: "[玄黄"
// with a value holding "]" would read as a section header and hide every later key of the
// section; blanks around a value or quotes around it would read back as another value. Such a
// write is refused and leaves the file as it was; what does read back is written.
TEST_F(IniFileTest, KeyLinesThatReadBackAsSomethingElseAreRefused) {
    struct Case {
        const char* key;
        ByteText value;
        bool accepted;
    };
    const Case cases[] = {
        {"[玄黄", G("/库]/小说/[玄黄.rar"), false},
        {"[玄黄", G("/库/小说/[玄黄.rar"), true},
        {"[a", G("]"), false},
        {"a", G("]"), true},
        {"a", G(" v"), false},
        {"a", G("v "), false},
        {"a", G("\"v\""), false},
        {"a", G("'v'"), false},
        {"a", G("\"v"), true},
        {"a", G("v=w"), true},
        {"a", ByteText(std::string(10239, 'v')), true},
        {"a", ByteText(std::string(10240, 'v')), false},  // the reader would cut it
    };
    const std::string existing = "[小说]\r\n甲=1\r\n";
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "readback" + std::to_string(n++) + ".ini";
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.str().substr(0, 40));
        put(native(name), gbk(existing).str());
        EXPECT_EQ(iniCanHold(G("小说"), G(c.key), c.value), c.accepted);
        EXPECT_EQ(iniWrite(at(name), G("小说"), G(c.key), c.value), c.accepted);
        EXPECT_EQ(iniWrite(at(name), G("小说"), G("乙"), G("2")), true);
        touch(native(name));
        // The keys after it are still found, and the key itself reads back as written.
        EXPECT_EQ(iniRead(at(name), G("小说"), G("乙")), G("2"));
        EXPECT_EQ(iniRead(at(name), G("小说"), G("甲")), G("1"));
        if (c.accepted) {
            EXPECT_EQ(iniRead(at(name), G("小说"), G(c.key)), c.value);
        } else {
            EXPECT_EQ(get(native(name)), gbk("[小说]\r\n甲=1\r\n乙=2\r\n").str());
        }
    }
}

// A new key that goes at the very end of a file ending with CR LF is appended to the file in place
// (the same inode); any other change replaces the file. Either way the cached parse reads like the
// file read afresh, and no temporary file stays.
TEST_F(IniFileTest, NewKeysAtTheEndAreAppendedInPlace) {
    struct Case {
        std::string before;
        const char* section;
        const char* key;
        std::string after;
        bool inPlace;
    };
    const Case cases[] = {
        {"[s]\r\na=1\r\n", "s", "b", "[s]\r\na=1\r\nb=v\r\n", true},
        {"[s]\r\n", "s", "b", "[s]\r\nb=v\r\n", true},
        {"[s]\r\na=1\r\n; tail\r\n", "s", "b", "[s]\r\na=1\r\n; tail\r\nb=v\r\n", true},
        {"[s]\r\n[x=1\r\n", "s", "b", "[s]\r\n[x=1\r\nb=v\r\n", true},
        {"[s]\r\na=1\r\n[t]\r\nc=2\r\n", "T", "b", "[s]\r\na=1\r\n[t]\r\nc=2\r\nb=v\r\n", true},
        {"[s]\r\na=1\r\n[t]\r\nc=2\r\n", "s", "b", "[s]\r\na=1\r\nb=v\r\n[t]\r\nc=2\r\n", false},
        {"[s]\r\na=1\r\n[s]\r\nc=2\r\n", "s", "b", "[s]\r\na=1\r\nb=v\r\n[s]\r\nc=2\r\n", false},
        // A line cut short by a crash during an append is ended before the new one.
        {"[s]\r\na=1\r\nb=/run/x", "s", "c", "[s]\r\na=1\r\nb=/run/x\r\nc=v\r\n", false},
        {"[s]\r\na=1\r\n\r\n", "s", "b", "[s]\r\na=1\r\nb=v\r\n\r\n", false},
        {"[s]\na=1\n", "s", "b", "[s]\na=1\nb=v\r\n", false},
        {"[s]\r\na=1\r", "s", "b", "[s]\r\na=1\rb=v\r\n", false},
        {"[s]\r\na=1\r\n", "s", "a", "[s]\r\na=v\r\n", false},
        {"[s]\r\na=1\r\n", "t", "b", "[s]\r\na=1\r\n[t]\r\nb=v\r\n", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "append" + std::to_string(n++) + ".ini";
        put(native(name), c.before);
        ASSERT_EQ(iniRead(at(name), G("-"), G("-")), ByteText());  // parsed and cached
        const auto before = inode(native(name));
        EXPECT_TRUE(iniWrite(at(name), G(c.section), G(c.key), G("v"))) << c.before;
        EXPECT_EQ(get(native(name)), c.after) << c.before;
        EXPECT_EQ(inode(native(name)) == before, c.inPlace) << c.before;
        // A second key goes the same way; the cache must not mistake the first write's result
        // for an outside change or miss it.
        const bool second = iniWrite(at(name), G(c.section), G("second"), G("w"));
        EXPECT_TRUE(second) << c.before;
        std::vector<ByteText> cached;
        for (const char* key : {"a", "b", "c", "second"})
            cached.push_back(iniRead(at(name), G(c.section), G(key), G("-")));
        touch(native(name));
        int k = 0;
        for (const char* key : {"a", "b", "c", "second"})
            EXPECT_EQ(iniRead(at(name), G(c.section), G(key), G("-")), cached[k++]) << c.after;
        EXPECT_EQ(cached[3], G("w")) << c.after;
    }
    EXPECT_EQ(entries().size(), std::size(cases));
}

// The append goes only to the very version of the file that was parsed: a file replaced or
// edited since then is left alone, so that the caller parses it again.
TEST_F(IniFileTest, AppendGoesOnlyToTheVersionExpected) {
    const std::string path = native("index.ini");
    put(path, "[s]\r\na=1\r\n");
    native::FileStamp stamp;
    ASSERT_EQ(native::fileState(path, &stamp), native::FileState::regular);

    rewriteInPlace(path, "[s]\r\na=2\r\n");  // same size, other times
    EXPECT_EQ(native::appendToFile(path, "b=2\r\n", stamp), native::AppendResult::changed);
    EXPECT_EQ(get(path), "[s]\r\na=2\r\n");

    ASSERT_EQ(native::fileState(path, &stamp), native::FileState::regular);
    put(native("other"), "[s]\r\na=3\r\n");
    fs::rename(utf8Path(native("other")), utf8Path(path));  // replaced
    EXPECT_EQ(native::appendToFile(path, "b=2\r\n", stamp), native::AppendResult::changed);
    EXPECT_EQ(get(path), "[s]\r\na=3\r\n");

    ASSERT_EQ(native::fileState(path, &stamp), native::FileState::regular);
    EXPECT_EQ(native::appendToFile(path, "b=2\r\n", stamp), native::AppendResult::appended);
    EXPECT_EQ(get(path), "[s]\r\na=3\r\nb=2\r\n");

    {
        const auto failing = native::test_hooks::failAppends();
        ASSERT_EQ(native::fileState(path, &stamp), native::FileState::regular);
        EXPECT_EQ(native::appendToFile(path, "c=3\r\n", stamp), native::AppendResult::failed);
        EXPECT_EQ(get(path), "[s]\r\na=3\r\nb=2\r\n");  // the half written is cut off again
    }

    fs::remove(utf8Path(path));
    EXPECT_EQ(native::appendToFile(path, "b=2\r\n", stamp), native::AppendResult::changed);
    EXPECT_FALSE(fs::exists(utf8Path(path)));
    EXPECT_EQ(entries(), std::set<std::string>{});

    // Through iniWrite: an outside edit between two writes is kept and the key added after it.
    const ByteText file = at("index.ini");
    ASSERT_TRUE(iniWrite(file, G("s"), G("a"), G("1")));
    put(path, "[s]\r\na=1\r\nout=9\r\n");
    EXPECT_TRUE(iniWrite(file, G("s"), G("b"), G("2")));
    EXPECT_EQ(get(path), "[s]\r\na=1\r\nout=9\r\nb=2\r\n");
}

// The cached parse after many edits, appends and refusals must read exactly like the file parsed
// afresh, also when a key or value holds characters that change how its line reads back.
TEST_F(IniFileTest, EditedCacheReadsLikeTheFileReadAfresh) {
    const ByteText file = at("series.ini");
    put(native("series.ini"), "; head\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2");
    struct Write {
        const char* section;
        const char* key;
        const char* value;
        bool accepted;
    };
    const Write writes[] = {
        {"a", "x", "10", true},
        {"b", "z", "3", true},
        {"c", "x", "4", true},
        {"A", "new", "5", true},
        {"b", "Y", "6", true},
        {"a", "k=j", "7", false},
        {"c", "w", "8\r\n[d]\r\nq=9", false},
        {"c", "v", "appended", true},
        {"d", "r", "11", true},
        {"e", "[f", "12", true},
        {"f", "g", "13", true},
        {"a", ";h", "14", true},
        {"f", "[g]", "15", false},
    };
    std::vector<std::pair<ByteText, ByteText>> probes;
    for (const auto& w : writes) {
        EXPECT_EQ(iniWrite(file, G(w.section), G(w.key), G(w.value)), w.accepted)
            << "[" << w.section << "] " << w.key;
        probes.emplace_back(G(w.section), G(w.key));
    }
    for (const char* extra : {"x", "y", "z", "q", "k", "r", "new", "[f", ";h", "g", "w", "v"})
        for (const char* section : {"a", "b", "c", "d", "e", "f"})
            probes.emplace_back(G(section), G(extra));

    std::vector<ByteText> cached;
    for (const auto& [section, key] : probes)
        cached.push_back(iniRead(file, section, key, G("-")));
    touch(native("series.ini"));
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(iniRead(file, probes[i].first, probes[i].second, G("-")), cached[i])
            << "[" << probes[i].first.str() << "] " << probes[i].second.str();
    // The value with line breaks planted nothing.
    EXPECT_EQ(iniRead(file, G("d"), G("q")), ByteText());
    EXPECT_EQ(iniRead(file, G("c"), G("w")), ByteText());
    EXPECT_EQ(iniRead(file, G("a"), G("x")), G("10"));
    EXPECT_EQ(iniRead(file, G("e"), G("[f")), G("12"));
    EXPECT_EQ(iniRead(file, G("a"), G(";h")), G("14"));
    EXPECT_EQ(iniRead(file, G("b"), G("y")), G("6"));
}

TEST_F(IniFileTest, CacheNoticesOutsideChanges) {
    const ByteText file = at("index.ini");
    const std::string path = native("index.ini");
    ASSERT_TRUE(iniWrite(file, G("s"), G("a"), G("1")));
    ASSERT_EQ(iniRead(file, G("s"), G("a")), G("1"));

    put(native("other"), "[s]\r\na=2\r\n");  // replaced: same size, another inode
    fs::rename(utf8Path(native("other")), utf8Path(path));
    EXPECT_EQ(iniRead(file, G("s"), G("a")), G("2"));

    rewriteInPlace(path, "[s]\r\na=3\r\n");
    EXPECT_EQ(iniRead(file, G("s"), G("a")), G("3"));

    put(path, "[s]\r\na=3\r\noutside=4\r\n");
    EXPECT_TRUE(iniWrite(file, G("s"), G("b"), G("5")));
    EXPECT_EQ(get(path), "[s]\r\na=3\r\noutside=4\r\nb=5\r\n");

    fs::remove(utf8Path(path));
    EXPECT_EQ(iniRead(file, G("s"), G("a"), G("gone")), G("gone"));
    EXPECT_TRUE(iniWrite(file, G("t"), G("c"), G("6")));
    EXPECT_EQ(get(path), "[t]\r\nc=6\r\n");
}

// A failed write, whether it replaces the file or appends to it (the append writes half of its
// line before it fails), keeps the old index byte for byte.
TEST_F(IniFileTest, RenameFailureKeepsTheOldIndex) {
    const ByteText file = at("index.ini");
    ASSERT_TRUE(iniWrite(file, G("小说"), G("甲"), G("old")));
    const std::string before = get(native("index.ini"));

    {
        const auto failingRenames = test_hooks::failRenames();
        const auto failingAppends = native::test_hooks::failAppends();
        EXPECT_FALSE(iniWrite(file, G("小说"), G("甲"), G("new")));
        EXPECT_FALSE(iniWrite(file, G("小说"), G("乙"), G("added")));
        EXPECT_FALSE(iniWrite(at("fresh.ini"), G("s"), G("k"), G("v")));
    }

    EXPECT_EQ(get(native("index.ini")), before);
    EXPECT_EQ(entries(), std::set<std::string>{"index.ini"});
    EXPECT_EQ(iniRead(file, G("小说"), G("甲")), G("old"));
    EXPECT_EQ(iniRead(file, G("小说"), G("乙")), ByteText());

    EXPECT_TRUE(iniWrite(file, G("小说"), G("丙"), G("later")));
    EXPECT_EQ(get(native("index.ini")), before + gbk("丙=later\r\n").str());
}

TEST_F(IniFileTest, NovelRecordAndLibraryIndexFormats) {
    const LibraryLayout layout(gbk(dir_));
    const ByteText category = G("玄幻小说");
    for (const char* sub : {"小说", "小说/ini", "小说/ini/完本", "小说/ini/完本/玄幻小说"})
        ASSERT_TRUE(createDirectory(at(sub)));
    const ByteText title = G("乗风破浪");
    const ByteText record = layout.novelRecord(CategoryKind::finished, category, title);
    EXPECT_TRUE(iniWrite(record, title, LibraryLayout::authorKey(), G("某作者")));
    EXPECT_EQ(readFile(record), (G("[") + title + G("]\r\n作者=某作者\r\n")).str());

    const ByteText index = layout.libraryIndex();
    const ByteText first = layout.archive(CategoryKind::finished, category, title);
    const ByteText later = layout.archive(CategoryKind::ongoing, G("都市小说"), title);
    EXPECT_TRUE(iniWrite(index, LibraryLayout::indexSection(), title, first));
    EXPECT_TRUE(iniWrite(index, LibraryLayout::indexSection(), G("另一本"), first));
    EXPECT_TRUE(iniWrite(index, LibraryLayout::indexSection(), title, later));
    EXPECT_EQ(
        readFile(index),
        (G("[小说]\r\n") + title + G("=") + later + G("\r\n另一本=") + first + G("\r\n")).str());
    EXPECT_EQ(iniRead(index, LibraryLayout::indexSection(), title), later);
}

// Recording a title must not parse the index again: apart from rewriting the file, the
// 10,000th record costs what the first did. Reads show it without the write's cost.
TEST_F(IniFileTest, RecordingTheTenThousandthTitleDoesNotParseTheIndexAgain) {
#ifdef _WIN32
    // Under Wine every file call is a round trip to its server: ten thousand locked writes take
    // longer than a test may. The cache it measures is the same code on every platform.
    GTEST_SKIP() << "ten thousand writes are a Linux measurement";
#endif
    using Clock = std::chrono::steady_clock;
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    const ByteText index = at("小说.ini");
    const ByteText section = G("小说");
    const auto title = [](int i) { return G("斗破苍穹第") + toText(i) + G("部"); };
    const auto archive = [&](int i) { return at("小说/完本/玄幻小说/") + title(i) + G(".rar"); };
    constexpr int kTitles = 10000;
    constexpr int kTail = 100;

    Clock::duration firstWrite{}, tailWrites{};
    int written = 0;
    for (int i = 0; i < kTitles; ++i) {
        const auto start = Clock::now();
        written += iniWrite(index, section, title(i), archive(i));
        const auto spent = Clock::now() - start;
        if (i == 0)
            firstWrite = spent;
        if (i >= kTitles - kTail)
            tailWrites += spent;
    }
    ASSERT_EQ(written, kTitles);
    ASSERT_EQ(iniRead(index, section, title(kTitles - 1)), archive(kTitles - 1));

    constexpr int kReads = 200;
    auto start = Clock::now();
    for (int i = 0; i < kReads; ++i)
        iniRead(index, section, title(i * 37 % kTitles));
    const double cachedRead = micros(Clock::now() - start) / kReads;

    constexpr int kReparses = 5;
    Clock::duration reparses{};
    for (int i = 0; i < kReparses; ++i) {
        touch(native("小说.ini"));
        start = Clock::now();
        EXPECT_EQ(iniRead(index, section, title(i)), archive(i));
        reparses += Clock::now() - start;
    }
    const double reparseRead = micros(reparses) / kReparses;

    std::printf(
        "index of %d titles, %d bytes: first write %.0f us, %dth write %.0f us; "
        "cached read %.1f us, read after an outside change %.0f us\n",
        kTitles, fileSize(index), micros(firstWrite), kTitles, micros(tailWrites) / kTail,
        cachedRead, reparseRead);
    // A generous bound: a read that parsed the index would cost as much as a reparse.
    EXPECT_LT(cachedRead * 10, reparseRead);
}

}  // namespace
}  // namespace lumora
