#include "platform/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/native_file.h"

namespace lumora {

namespace {

constexpr size_t kMaxValueBytes = 10239;
// Files whose parsed content is kept; the library index and a few novel records at a time.
constexpr size_t kCachedFiles = 32;
constexpr std::string_view kLineBreak = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view skipLeadingControl(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    return s;
}

// Byte offset of the next character boundary, as code page 936 counts characters: a byte of
// 0x81 to 0xFE leads a two-byte character, whose trail byte may look like '[', ']', '=' or a
// letter; 0x80 (the euro sign) and 0xFF stand alone.
size_t nextCharacter(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return c >= 0x81 && c <= 0xFE ? i + 2 : i + 1;
}

size_t findFirst(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); i = nextCharacter(s, i))
        if (s[i] == c)
            return i;
    return std::string_view::npos;
}

size_t findLast(std::string_view s, char c) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < s.size(); i = nextCharacter(s, i))
        if (s[i] == c)
            found = i;
    return found;
}

bool hasUpperCase(std::string_view name) {
    for (size_t i = 0; i < name.size(); i = nextCharacter(name, i))
        if (name[i] >= 'A' && name[i] <= 'Z')
            return true;
    return false;
}

// The form in which names are compared: ASCII letters folded, trail bytes left alone.
std::string foldName(std::string_view name) {
    std::string folded(name);
    for (size_t i = 0; i < folded.size(); i = nextCharacter(folded, i))
        if (folded[i] >= 'A' && folded[i] <= 'Z')
            folded[i] = static_cast<char>(folded[i] + 32);
    return folded;
}

enum class LineKind { blank, section, key, other };

struct ParsedLine {
    LineKind kind = LineKind::other;
    std::string_view name;
    std::string_view value;
};

// A line is a section header only when a ']' closes it; any other line that holds '=' is a key
// line, also one that begins with '[' or ';' (profile files know no comments).
ParsedLine parseLine(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty())
        return {LineKind::blank, {}, {}};
    if (t.front() == '[') {
        // The name runs to the last ']'.
        const std::string_view inner = t.substr(1);
        if (const size_t close = findLast(inner, ']'); close != std::string_view::npos)
            return {LineKind::section, trimBlanks(inner.substr(0, close)), {}};
    }
    const size_t eq = findFirst(t, '=');
    if (eq == std::string_view::npos)
        return {LineKind::other, {}, {}};
    return {LineKind::key, trimBlanks(t.substr(0, eq)), trimBlanks(t.substr(eq + 1))};
}

enum class Break : std::uint8_t { none, crlf, cr, lf };

std::string_view breakText(Break lineBreak) {
    switch (lineBreak) {
        case Break::crlf:
            return kLineBreak;
        case Break::cr:
            return "\r";
        case Break::lf:
            return "\n";
        case Break::none:
            break;
    }
    return {};
}

using LineIndex = std::uint32_t;
constexpr LineIndex kNoLine = UINT32_MAX;

// One physical line and the line break that ended it, so that the file is rewritten byte for
// byte apart from the lines an edit touches. Lines are chained in file order: a line inserted
// anywhere keeps every other line's index.
struct Line {
    std::string_view text;  // in the bytes read, or in a text written since
    LineIndex next = kNoLine;
    Break lineBreak = Break::none;
};

struct Section {
    LineIndex last;  // the header or the last line that is not blank
    std::unordered_map<std::string_view, LineIndex> keys;  // first line of each folded name
};

// A parsed file. Texts are views: into the bytes read, kept whole, or into the texts that edits
// wrote, kept until the document goes; a large index costs little more than its own size.
class Document {
public:
    explicit Document(std::string content) : original_(std::move(content)) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    native::FileStamp stamp;
    std::uint64_t lastUse = 0;
    std::vector<Section> sections;
    std::unordered_map<std::string_view, size_t> sectionByName;  // first section of each name

    std::string_view original() const { return original_; }
    bool empty() const { return lines_.empty(); }
    Line& line(LineIndex i) { return lines_[i]; }
    Line& lastLine() { return lines_[last_]; }
    bool isLast(LineIndex i) const { return i == last_; }

    // A text that lives as long as the document.
    std::string_view keep(std::string text) { return written_.emplace_back(std::move(text)); }

    // The name as names are compared: ASCII letters folded, trail bytes left alone.
    std::string_view folded(std::string_view name) {
        return hasUpperCase(name) ? keep(foldName(name)) : name;
    }

    void setBreak(Line& line, Break lineBreak) {
        bytes_ = bytes_ - breakText(line.lineBreak).size() + breakText(lineBreak).size();
        line.lineBreak = lineBreak;
    }
    void setText(Line& line, std::string text) {
        bytes_ = bytes_ - line.text.size() + text.size();
        line.text = keep(std::move(text));
    }

    // Adds a line at the end and files it under its section.
    void append(std::string_view text, Break lineBreak) {
        const LineIndex i = add(text, lineBreak);
        if (last_ != kNoLine)
            lines_[last_].next = i;
        else
            first_ = i;
        last_ = i;
        const ParsedLine parsed = parseLine(text);
        switch (parsed.kind) {
            case LineKind::section:
                sectionByName.try_emplace(folded(parsed.name), sections.size());
                sections.push_back({i, {}});
                break;
            case LineKind::key:
                if (sections.empty())
                    break;  // a key before any section belongs to none
                if (parsing_) {
                    parsedKeys_.resize(sections.size());
                    parsedKeys_.back().emplace_back(folded(parsed.name), i);
                } else {
                    sections.back().keys.try_emplace(folded(parsed.name), i);
                }
                sections.back().last = i;
                break;
            case LineKind::other:
                if (!sections.empty())
                    sections.back().last = i;
                break;
            case LineKind::blank:
                break;
        }
    }

    // Adds a key line right after the section's last line and files it under the section.
    void insertKey(Section& section, std::string_view foldedKey, std::string_view text) {
        const LineIndex i = add(text, Break::crlf);
        lines_[i].next = lines_[section.last].next;
        lines_[section.last].next = i;
        if (last_ == section.last)
            last_ = i;
        section.keys.try_emplace(foldedKey, i);
        section.last = i;
    }

    // Lines appended from here on are the file's own; their keys are filed once the section
    // sizes are known, so that no key map grows step by step.
    void beginParse() { parsing_ = true; }
    void endParse() {
        for (size_t s = 0; s < parsedKeys_.size(); ++s) {
            sections[s].keys.reserve(parsedKeys_[s].size());
            for (const auto& [name, i] : parsedKeys_[s])
                sections[s].keys.try_emplace(name, i);
        }
        parsedKeys_ = {};
        parsing_ = false;
    }

    std::string serialize() const {
        std::string out;
        out.reserve(bytes_);
        for (LineIndex i = first_; i != kNoLine; i = lines_[i].next) {
            out += lines_[i].text;
            out += breakText(lines_[i].lineBreak);
        }
        return out;
    }

    const Line* find(std::string_view foldedSection, std::string_view foldedKey) const {
        const auto section = sectionByName.find(foldedSection);
        if (section == sectionByName.end())
            return nullptr;
        const auto& keys = sections[section->second].keys;
        const auto key = keys.find(foldedKey);
        return key == keys.end() ? nullptr : &lines_[key->second];
    }

private:
    LineIndex add(std::string_view text, Break lineBreak) {
        bytes_ += text.size() + breakText(lineBreak).size();
        lines_.push_back({text, kNoLine, lineBreak});
        return static_cast<LineIndex>(lines_.size() - 1);
    }

    const std::string original_;
    std::deque<std::string> written_;
    std::deque<Line> lines_;  // in the order added; a deque never moves them
    LineIndex first_ = kNoLine;
    LineIndex last_ = kNoLine;
    size_t bytes_ = 0;
    bool parsing_ = false;
    std::vector<std::vector<std::pair<std::string_view, LineIndex>>> parsedKeys_;  // by section
};

// Any run of CR and LF ends a line; blank lines between are kept as lines of their own.
std::unique_ptr<Document> parseDocument(std::string content) {
    auto doc = std::make_unique<Document>(std::move(content));
    const std::string_view bytes = doc->original();
    doc->beginParse();
    size_t begin = 0;
    while (begin < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            doc->append(bytes.substr(begin), Break::none);
            break;
        }
        Break lineBreak = bytes[end] == '\r' ? Break::cr : Break::lf;
        if (bytes.compare(end, 2, kLineBreak) == 0)
            lineBreak = Break::crlf;
        doc->append(bytes.substr(begin, end - begin), lineBreak);
        begin = end + breakText(lineBreak).size();
    }
    doc->endParse();
    return doc;
}

class Cache {
public:
    enum class State { loaded, missing, unusable };

    // The parsed file, read again only when its stamp differs from the one parsed.
    Document* load(const std::string& path, State* state) {
        native::FileStamp stamp;
        switch (native::fileState(path, &stamp)) {
            case native::FileState::missing:
                *state = State::missing;
                documents_.erase(path);
                return nullptr;
            case native::FileState::other:
                *state = State::unusable;
                documents_.erase(path);
                return nullptr;
            case native::FileState::regular:
                break;
        }
        auto it = documents_.find(path);
        if (it == documents_.end() || it->second->stamp != stamp) {
            auto content = native::readRegularFile(path, &stamp);
            if (!content) {
                *state = State::unusable;
                documents_.erase(path);
                return nullptr;
            }
            it = store(path, parseDocument(std::move(*content)), stamp);
        }
        *state = State::loaded;
        it->second->lastUse = ++clock_;
        return it->second.get();
    }

    // Records what our own write left on disk; forgets the file when its stamp cannot be read.
    void wrote(const std::string& path, std::unique_ptr<Document> doc) {
        native::FileStamp stamp;
        if (native::fileState(path, &stamp) != native::FileState::regular) {
            documents_.erase(path);
            return;
        }
        if (doc) {
            store(path, std::move(doc), stamp);
        } else if (auto it = documents_.find(path); it != documents_.end()) {
            it->second->stamp = stamp;
        }
    }

    void forget(const std::string& path) { documents_.erase(path); }

    std::mutex& mutex() { return mutex_; }

private:
    using Map = std::unordered_map<std::string, std::unique_ptr<Document>>;

    Map::iterator store(const std::string& path, std::unique_ptr<Document> doc,
                        const native::FileStamp& stamp) {
        doc->stamp = stamp;
        doc->lastUse = ++clock_;
        auto [it, inserted] = documents_.insert_or_assign(path, std::move(doc));
        if (inserted && documents_.size() > kCachedFiles) {
            auto oldest = documents_.begin();
            for (auto i = documents_.begin(); i != documents_.end(); ++i)
                if (i->second->lastUse < oldest->second->lastUse)
                    oldest = i;
            documents_.erase(oldest);
            it = documents_.find(path);
        }
        return it;
    }

    std::mutex mutex_;
    Map documents_;
    std::uint64_t clock_ = 0;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// A byte that would end the line it is written on; NUL as well, which no text can hold but
// would end the value for every reader of the file.
bool holdsLineEnd(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A key line's value as the reader returns it: one pair of matching quotes around it dropped,
// at most kMaxValueBytes of it.
std::string_view valueAsRead(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return value.substr(0, std::min(value.size(), kMaxValueBytes));
}

// Whether the section header and the key line written for these texts read back, by the
// reader's own rule, as exactly those names and that value. Texts that do not (a key holding
// '=', a key line that reads as a header, as "[a=b]" does, a name whose last byte would swallow
// the bracket or the '=' as its trail byte, a value with blanks around it or in quotes) can never
// be found again as written, and every write would add another line.
bool readsBack(std::string_view section, std::string_view key, std::string_view value) {
    const std::string headerText = "[" + std::string(section) + "]";
    const std::string keyText = std::string(key) + "=" + std::string(value);
    const ParsedLine header = parseLine(headerText);
    const ParsedLine keyLine = parseLine(keyText);
    return header.kind == LineKind::section && header.name == section &&
           keyLine.kind == LineKind::key && keyLine.name == key &&
           valueAsRead(keyLine.value) == value;
}

// The names as they are written: leading control bytes and blanks around them dropped.
std::string_view writtenName(const ByteText& name) {
    return trimBlanks(skipLeadingControl(name.bytes()));
}

enum class Change {
    none,     // the file already holds the value
    append,   // one new line at the very end of the file, which ends with CR LF
    rewrite,  // anything else: the whole file is written again
};

// Applies the edit to the parsed file and says how the file on disk must change. For an append,
// *appended receives the bytes that go at the end.
Change edit(Document& doc, std::string_view section, std::string_view key, std::string_view value,
            std::string* appended) {
    const std::string foldedSection = foldName(section);
    const std::string foldedKey = foldName(key);
    std::string keyLine = std::string(key) + "=" + std::string(value);

    const auto found = doc.sectionByName.find(foldedSection);
    if (found == doc.sectionByName.end()) {
        // A new section goes at the very end, without a blank line before it.
        if (!doc.empty() && doc.lastLine().lineBreak == Break::none)
            doc.setBreak(doc.lastLine(), Break::crlf);
        doc.append(doc.keep("[" + std::string(section) + "]"), Break::crlf);
        doc.append(doc.keep(std::move(keyLine)), Break::crlf);
        return Change::rewrite;
    }

    Section& target = doc.sections[found->second];
    if (const auto existing = target.keys.find(foldedKey); existing != target.keys.end()) {
        // The line is rewritten as name=value under the name as the file spells it.
        Line& line = doc.line(existing->second);
        std::string text = std::string(parseLine(line.text).name) + "=" + std::string(value);
        if (text == line.text)
            return Change::none;
        doc.setText(line, std::move(text));
        return Change::rewrite;
    }

    // A new key follows the section's last line, before blank lines and the next section. When
    // that is the file's last line and it is ended by CR LF, the new line simply ends the file.
    Line& last = doc.line(target.last);
    const bool atEnd = doc.isLast(target.last) && last.lineBreak == Break::crlf;
    if (last.lineBreak == Break::none)
        doc.setBreak(last, Break::crlf);
    if (atEnd)
        *appended = keyLine + std::string(kLineBreak);
    const std::string_view text = doc.keep(std::move(keyLine));
    doc.insertKey(target, doc.folded(text.substr(0, key.size())), text);
    return atEnd ? Change::append : Change::rewrite;
}

enum class Outcome { written, retry, failed };

// One attempt of iniWrite on the loaded (or missing) file; retry when the file changed under the
// append, so that it is read again.
Outcome writeOnce(Cache& files, const std::string& path, std::string_view section,
                  std::string_view key, std::string_view value) {
    Cache::State state = Cache::State::missing;
    Document* doc = files.load(path, &state);
    if (state == Cache::State::unusable)
        return Outcome::failed;
    if (!doc) {
        const std::string content = "[" + std::string(section) + "]\r\n" + std::string(key) + "=" +
                                    std::string(value) + "\r\n";
        if (!native::writeAtomically(path, content))
            return Outcome::failed;
        files.wrote(path, parseDocument(content));
        return Outcome::written;
    }
    const native::FileStamp before = doc->stamp;
    std::string appended;
    switch (edit(*doc, section, key, value, &appended)) {
        case Change::none:
            return Outcome::written;
        case Change::append:
            switch (native::appendToFile(path, appended, before)) {
                case native::AppendResult::appended:
                    files.wrote(path, nullptr);  // the edited parse is the file; new stamp
                    return Outcome::written;
                case native::AppendResult::changed:
                    files.forget(path);
                    return Outcome::retry;
                case native::AppendResult::failed:
                    files.forget(path);
                    return Outcome::failed;
            }
            break;
        case Change::rewrite:
            break;
    }
    if (!native::writeAtomically(path, doc->serialize())) {
        files.forget(path);  // the edited parse no longer matches the file
        return Outcome::failed;
    }
    files.wrote(path, nullptr);
    return Outcome::written;
}

}  // namespace

bool iniCanHold(const ByteText& section, const ByteText& key, const ByteText& value) {
    // Checked on the raw bytes, before any leading byte is skipped: a line break in any of them
    // would plant lines of its own in the file.
    if (holdsLineEnd(section.bytes()) || holdsLineEnd(key.bytes()) || holdsLineEnd(value.bytes()))
        return false;
    const std::string_view sectionName = writtenName(section);
    const std::string_view keyName = writtenName(key);
    return !sectionName.empty() && !keyName.empty() &&
           readsBack(sectionName, keyName, value.bytes());
}

bool iniWrite(const ByteText& file, const ByteText& section, const ByteText& key,
              const ByteText& value) {
    if (!iniCanHold(section, key, value))
        return false;
    const std::string_view sectionName = writtenName(section);
    const std::string_view keyName = writtenName(key);
    const auto path = nativePath(ByteText(skipLeadingControl(file.bytes())));
    if (!path)
        return false;

    Cache& files = cache();
    const std::lock_guard lock(files.mutex());
    // Another process's write between our read and our write would be lost: the file is read
    // (again, when it changed) and written while the lock is held.
    const native::DirectoryLock writers(*path, native::DirectoryLock::Kind::exclusive);
    if (!writers.held())
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (writeOnce(files, *path, sectionName, keyName, value.bytes())) {
            case Outcome::written:
                return true;
            case Outcome::failed:
                return false;
            case Outcome::retry:
                break;
        }
    }
    return false;
}

ByteText iniRead(const ByteText& file, const ByteText& section, const ByteText& key,
                 const ByteText& defaultValue) {
    const std::string_view fileName = skipLeadingControl(file.bytes());
    const std::string_view sectionName = skipLeadingControl(section.bytes());
    const std::string_view keyName = skipLeadingControl(key.bytes());
    if (fileName.empty() || sectionName.empty() || keyName.empty())
        return {};
    const ByteText fallback(defaultValue.bytes().substr(0, kMaxValueBytes));
    const auto path = nativePath(ByteText(fileName));
    if (!path)
        return fallback;

    Cache& files = cache();
    const std::lock_guard lock(files.mutex());
    // Never half of another process's append.
    const native::DirectoryLock readers(*path, native::DirectoryLock::Kind::shared);
    Cache::State state = Cache::State::missing;
    const Document* doc = files.load(*path, &state);
    if (!doc)
        return fallback;
    const Line* line = doc->find(foldName(trimBlanks(sectionName)), foldName(trimBlanks(keyName)));
    if (!line)
        return fallback;
    return ByteText(valueAsRead(parseLine(line->text).value));
}

}  // namespace lumora
