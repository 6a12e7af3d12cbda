/*
 * Records in a journal which files a commit is about to put in place, and finishes or undoes the
 * commit when a run stopped midway. Journal::Write stores the entries as text with a checksum
 * before the first file moves, and keeps the journal open, which marks it as held. A later run
 * calls RecoverCommits with its targets: it parses the unheld journals in their folders, brings
 * the named files to the new program or else the earlier one, and removes the journal. Files are
 * known by identity, size and checksum, since a name may have passed to another file.
 */
#include "core/files/commit_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/files/file_io_common.h"

namespace gcode2xml {

// Each step can be undone, since the multiplier is odd, so two different words mixed into the same
// state give different states. Multiplying carries bits only upwards; the shift brings the high
// ones back down.
void Checksum::Mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
}

// The result must not depend on how the bytes were cut into calls, so pending_ is filled up before
// whole words are mixed directly. With 5 bytes and then 11, the 5 wait, 3 more complete the first
// word, and the last 8 are mixed at once: the same two words as 16 bytes in one call.
void Checksum::Add(std::string_view bytes) {
    size_ += bytes.size();
    while (!bytes.empty()) {
        std::uint64_t word = 0;
        if (filled_ == 0 && bytes.size() >= sizeof word) {
            for (; bytes.size() >= sizeof word; bytes.remove_prefix(sizeof word)) {
                std::memcpy(&word, bytes.data(), sizeof word);
                Mix(word);
            }
            continue;
        }
        const std::size_t take = std::min(sizeof pending_ - filled_, bytes.size());
        std::memcpy(pending_ + filled_, bytes.data(), take);
        filled_ += take;
        bytes.remove_prefix(take);
        if (filled_ == sizeof pending_) {
            std::memcpy(&word, pending_, sizeof word);
            Mix(word);
            filled_ = 0;
        }
    }
}

// Works on a copy, so more bytes can be added afterwards. The rest is padded with zeros to a word,
// which alone could not tell "a" from "a" and a zero byte; mixing in the size does.
std::uint64_t Checksum::Value() const {
    Checksum last = *this;
    std::uint64_t word = 0;
    std::memcpy(&word, pending_, filled_);
    last.Mix(word);
    last.Mix(size_);
    return last.hash_;
}

// The counterpart of FolderOf, which gives "." for a bare name. The folder must not be empty,
// since its last character is looked at; the root "/" already ends in a separator and gets no
// second one.
std::string JoinPath(const std::string& folder, std::string_view name) {
    if (folder == ".") return std::string(name);
    std::string joined = folder;
    if (platform::kSeparators.find(joined.back()) == std::string_view::npos || joined.back() == ':')
        joined += platform::kSeparator;
    return joined.append(name);
}

namespace {

constexpr std::string_view kHeader = "gcode2xml journal 1\n";
// RecoverCommits and JournaledNames find journals by this prefix and the suffix below. Changing
// either would leave the journals of earlier runs unfound.
constexpr std::string_view kPrefix = ".gcode2xml-";
constexpr std::string_view kSuffix = ".journal";

std::string_view NameOf(std::string_view path) {
    const std::size_t separator = path.find_last_of(platform::kSeparators);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A path as the journal holds it: its name alone in the journal's folder, else from the root;
// blanks, line ends, controls and "%" as "%XX".
std::string Escaped(const std::string& path, const std::string& folder) {
    // Paths outside the journal's folder are made absolute because the recovery may run from
    // another current folder.
    const std::string whole = FolderOf(path, platform::kSeparators) == folder
                                  ? std::string(NameOf(path))
                                  : platform::AbsolutePath(path);
    std::string escaped;
    for (const char c : whole) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks separate the fields and line ends the entries, so neither may stand in a path;
        // "%" is escaped so that Unescaped can tell it from a code. "my part%.xml" becomes
        // "my%20part%25.xml". Bytes above 0x7F pass as they are, which needs the unsigned value.
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> Unescaped(std::string_view text, const std::string& folder) {
    std::string path;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            path += text[at];
            continue;
        }
        unsigned value = 0;
        // Two hex digits must follow the "%": "%4" at the end has too few, and in "%4G" the
        // reading stops after the 4. Both make the whole path invalid.
        if (at + 2 >= text.size() ||
            std::from_chars(text.data() + at + 1, text.data() + at + 3, value, 16).ptr !=
                text.data() + at + 3)
            return std::nullopt;
        path += static_cast<char>(value);
        at += 2;
    }
    if (path.empty()) return std::nullopt;
    // A name alone is in the journal's folder.
    if (path.find_first_of(platform::kSeparators) == std::string::npos)
        return JoinPath(folder, path);
    return path;
}

std::string Number(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::optional<std::uint64_t> ReadNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || read.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty line gives one empty field, so ParseJournal may look at fields[0] unchecked. Two blanks
// in a row give an empty field between them, which is refused as a path or a number.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

}  // namespace

// ParseJournal reads the fields by index in this order: 6 for a rename and 7 more for a rewrite,
// 13 in all. The two must change together.
std::string JournalText(const std::vector<JournalEntry>& entries, const std::string& folder) {
    std::string text(kHeader);
    for (const JournalEntry& entry : entries) {
        text += entry.rewrite ? "rewrite " : "rename ";
        text += Escaped(entry.temporary, folder) + ' ' + Escaped(entry.target, folder) + ' ' +
                Number(entry.identity.device) + ' ' + Number(entry.identity.file) + ' ' +
                Number(entry.size);
        if (entry.rewrite)
            text += ' ' + Number(entry.checksum) + ' ' + Escaped(entry.backup, folder) + ' ' +
                    Escaped(entry.backupTemporary, folder) + ' ' +
                    Number(entry.backupIdentity.device) + ' ' + Number(entry.backupIdentity.file) +
                    ' ' + Number(entry.backupSize) + ' ' + Number(entry.backupChecksum);
        text += '\n';
    }
    // The end tells a journal written whole from one cut short, or one of the disk's leftovers.
    Checksum sum;
    sum.Add(text);
    text += "end " + Number(entries.size()) + ' ' + Number(sum.Value()) + '\n';
    return text;
}

// Returns the entries before the first damaged or missing line even when complete stays false,
// because Recover needs them to remove the unfinished files.
std::vector<JournalEntry> ParseJournal(std::string_view text, const std::string& folder,
                                       bool& complete) {
    std::vector<JournalEntry> entries;
    complete = false;
    if (!text.starts_with(kHeader)) return entries;
    for (std::size_t at = kHeader.size(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // cut short
        const std::vector<std::string_view> fields = Fields(text.substr(at, end - at));
        if (fields[0] == "end") {
            Checksum sum;
            sum.Add(text.substr(0, at));
            // The checksum covers all the text before this line, as in JournalText. The number of
            // entries must agree too, and nothing may follow, so leftovers after the end make the
            // journal incomplete.
            complete = fields.size() == 3 && ReadNumber(fields[1]) == entries.size() &&
                       ReadNumber(fields[2]) == sum.Value() && end + 1 == text.size();
            return entries;
        }
        const bool rewrite = fields[0] == "rewrite";
        if (!(rewrite ? fields.size() == 13 : fields[0] == "rename" && fields.size() == 6)) break;
        JournalEntry entry;
        entry.rewrite = rewrite;
        const auto temporary = Unescaped(fields[1], folder);
        const auto target = Unescaped(fields[2], folder);
        const auto device = ReadNumber(fields[3]);
        const auto file = ReadNumber(fields[4]);
        const auto size = ReadNumber(fields[5]);
        if (!temporary || !target || !device || !file || !size) break;
        entry.temporary = *temporary;
        entry.target = *target;
        entry.identity = {*device, *file};
        entry.size = *size;
        if (rewrite) {
            const auto checksum = ReadNumber(fields[6]);
            const auto backup = Unescaped(fields[7], folder);
            const auto backupTemporary = Unescaped(fields[8], folder);
            const auto backupDevice = ReadNumber(fields[9]);
            const auto backupFile = ReadNumber(fields[10]);
            const auto backupSize = ReadNumber(fields[11]);
            const auto backupChecksum = ReadNumber(fields[12]);
            if (!checksum || !backup || !backupTemporary || !backupDevice || !backupFile ||
                !backupSize || !backupChecksum)
                break;
            entry.checksum = *checksum;
            entry.backup = *backup;
            entry.backupTemporary = *backupTemporary;
            entry.backupIdentity = {*backupDevice, *backupFile};
            entry.backupSize = *backupSize;
            entry.backupChecksum = *backupChecksum;
        }
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

std::optional<FileError> CreateUnique(const std::string& folder, std::string_view suffix,
                                      bool private_, NativeFile& file, std::string& path) {
    std::random_device seed;
    std::mt19937 random(seed());
    // CreateNew refuses a name that exists, so two runs cannot end up with the same file. Only a
    // taken name is worth another try with a new number; other errors are returned at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(random()));
        std::string candidate = JoinPath(folder, std::string(kPrefix) + name);
        candidate += suffix;
        const auto code = platform::CreateNew(candidate, private_, file);
        if (code == 0) {
            path = std::move(candidate);
            return std::nullopt;
        }
        file = kNoFile;
        if (code != platform::kExists) return platform::Error(code, IoStep::OpenWrite);
    }
    return platform::Error(platform::kExists, IoStep::OpenWrite);
}

// With to as kNoFile the bytes are only summed, as Holds needs; with sum null they are only
// copied, as RewriteFrom needs. Reading goes on from where the file stands.
platform::ErrorCode CopyBytes(NativeFile from, NativeFile to, Checksum* sum) {
    std::string buffer(kReadChunk, '\0');
    for (;;) {
        std::size_t got = 0;
        if (const auto code = platform::ReadSome(from, buffer.data(), buffer.size(), got))
            return code;
        if (got == 0) return 0;
        const std::string_view bytes(buffer.data(), got);
        if (sum) sum->Add(bytes);
        if (to != kNoFile)
            if (const auto code = platform::WriteAll(to, bytes)) return code;
    }
}

// Both files are opened before the target is emptied, so a source that cannot be opened leaves the
// target as it was. From Truncate until the copy ends the target is not whole, and a failure
// leaves it so; emptied tells the caller that this point is passed. The source must be another
// file than the target.
platform::ErrorCode RewriteFrom(const std::string& target, const std::string& source, bool synced,
                                const std::function<void()>& emptied) {
    NativeFile to = kNoFile;
    NativeFile from = kNoFile;
    platform::ErrorCode code = platform::OpenExisting(source, false, from);
    if (!code) code = platform::OpenExisting(target, true, to);
    if (!code) code = platform::Truncate(to);
    if (!code && emptied) emptied();
    if (!code) code = CopyBytes(from, to, nullptr);
    if (!code && synced) code = platform::Sync(to);
    // The target is closed after a failure too; the error of closing counts only when nothing
    // failed before.
    if (to != kNoFile)
        if (const auto closed = platform::Close(to); !code) code = closed;
    if (from != kNoFile) platform::Close(from);
    return code;
}

// The journal stays open on success, so that OpenUnheld in another run passes it by until Keep or
// Remove. A journal this object still holds is removed first, and a failed write leaves none held.
std::optional<FileError> Journal::Write(const std::vector<JournalEntry>& entries,
                                        const std::string& folder, bool synced, bool syncFolder) {
    Remove();
    if (auto error = CreateUnique(folder, kSuffix, true, file_, path_)) return error;
    platform::ErrorCode code = platform::WriteAll(file_, JournalText(entries, folder));
    // On the disk, and its name too, before the first file is put in place.
    if (!code && synced) code = platform::Sync(file_);
    if (!code && synced && syncFolder) code = platform::SyncFolder(folder);
    if (code) {
        Remove();
        return platform::Error(code, IoStep::Write);
    }
    return std::nullopt;
}

// Lets go of the journal but leaves it in the folder, where a later RecoverCommits can open it and
// finish the commit. With file_ reset, a later Remove does nothing.
void Journal::Keep() {
    if (file_ != kNoFile) platform::Close(file_);
    file_ = kNoFile;
    path_.clear();
}

void Journal::Remove() {
    // Handed over still open: closed first, the journal would for a moment look unheld, and
    // another run could start to recover a commit that is over.
    if (file_ != kNoFile) platform::RemoveOpen(path_, file_);
    file_ = kNoFile;
    path_.clear();
}

namespace {

// A journal holds a few lines a file; more than this is none of ours.
constexpr std::size_t kMostJournal = 16 << 20;

std::string ReadJournal(NativeFile file) {
    std::string text;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        std::size_t got = 0;
        if (platform::ReadSome(file, buffer.data(), buffer.size(), got) || got == 0) return text;
        text.append(buffer.data(), got);
        if (text.size() > kMostJournal) return {};
    }
}

// Compares the file itself, not its name, which another file may have taken since. No file gives
// false.
bool Is(const std::string& path, const platform::FileIdentity& identity) {
    const auto found = platform::IdentityOf(path);
    return found && *found == identity;
}

// Whether the file at `path` holds `size` bytes of the checksum `checksum`.
bool Holds(const std::string& path, std::uint64_t size, std::uint64_t checksum) {
    std::uint64_t actual = 0;
    // Asking for the size first spares reading a file that cannot match.
    if (!platform::IdentityOf(path, nullptr, &actual) || actual != size) return false;
    NativeFile file = kNoFile;
    if (platform::OpenExisting(path, false, file)) return false;
    Checksum sum;
    const auto code = CopyBytes(file, kNoFile, &sum);
    platform::Close(file);
    return !code && sum.Size() == size && sum.Value() == checksum;
}

// What a file of an interrupted commit holds once it is recovered.
enum class Outcome {
    kNewBefore,  // the run's program, put there by the run
    kNewNow,     // the run's program, put there now
    kOld,        // the earlier program
    kBroken,     // neither program whole (a crash of the system, its bytes not on the disk)
};

// A rename takes the temporary name away, so no file there means that the new one is in place. If
// the journal's own file is still there, it was not moved yet, and is moved now when its size is
// right. The size has to do, since a rename entry carries no checksum.
Outcome RecoverRename(const JournalEntry& entry) {
    std::uint64_t size = 0;
    const auto identity = platform::IdentityOf(entry.temporary, nullptr, &size);
    if (!identity) return Outcome::kNewBefore;
    // Another file there: the earlier one, which an exchange (--no-sync) put there; the new
    // one is in place.
    if (*identity != entry.identity) {
        platform::Remove(entry.temporary);
        return Outcome::kNewBefore;
    }
    // The new file is not whole, and the earlier one was never replaced.
    if (size != entry.size || platform::Replace(entry.temporary, entry.target, true)) {
        platform::Remove(entry.temporary);
        return Outcome::kOld;
    }
    return Outcome::kNewNow;
}

// The copy of the earlier program is used only when it is known whole: its own file, of the
// size and checksum the journal gives.
Outcome RecoverRewrite(const JournalEntry& entry) {
    // Goes forward where it can: a whole temporary is written into the target even when that still
    // holds the earlier program. Only then do the earlier program and its copies count. If that
    // writing fails halfway, the target matches neither program, and the copies are tried.
    Outcome outcome = Outcome::kBroken;
    if (Holds(entry.target, entry.size, entry.checksum)) {
        outcome = Outcome::kNewBefore;
    } else if (Is(entry.temporary, entry.identity) &&
               Holds(entry.temporary, entry.size, entry.checksum) &&
               !RewriteFrom(entry.target, entry.temporary, true)) {
        outcome = Outcome::kNewNow;
    } else if (Holds(entry.target, entry.backupSize, entry.backupChecksum)) {
        outcome = Outcome::kOld;  // never emptied
    } else {
        // The copy may stand under either name, so both are compared with the one identity the
        // journal gives.
        for (const std::string* copy : {&entry.backup, &entry.backupTemporary})
            if (Is(*copy, entry.backupIdentity) &&
                Holds(*copy, entry.backupSize, entry.backupChecksum) &&
                !RewriteFrom(entry.target, *copy, true)) {
                outcome = Outcome::kOld;
                break;
            }
    }
    if (Is(entry.temporary, entry.identity)) platform::Remove(entry.temporary);
    for (const std::string* copy : {&entry.backup, &entry.backupTemporary})
        if (Is(*copy, entry.backupIdentity)) platform::Remove(*copy);
    return outcome;
}

// Needs at least one entry, and the outcomes in the same order. The flag is true when all files
// hold the run's program or all hold the earlier one. A mix gives false, since the files then come
// from different runs.
Recovery Described(const std::vector<JournalEntry>& entries, const std::vector<Outcome>& outcomes) {
    const std::size_t files = entries.size();
    const auto count = [&](Outcome outcome) {
        return static_cast<std::size_t>(std::count(outcomes.begin(), outcomes.end(), outcome));
    };
    const std::size_t before = count(Outcome::kNewBefore);
    const std::size_t now = count(Outcome::kNewNow);
    std::string text = "a run stopped while ";
    if (files == 1)
        text += (entries[0].rewrite ? "rewriting " : "putting ") + entries[0].target + " in place";
    else
        text += "putting " + std::to_string(files) + " files in place (" + entries.front().target +
                " to " + entries.back().target + ")";
    // With 5 files, 3 there before and 2 put there now, the sum is 5 and the text ends in "had put
    // 3 of them there; the other 2 were put in place now".
    if (before + now == files) {
        if (files == 1)
            text += now == 0 ? " had finished the file; its journal was removed"
                             : "; the file was finished from that run's program";
        else if (now == 0)
            text += " had put all of them there; its journal was removed";
        else if (before == 0)
            text += " had put none of them there; all " + std::to_string(now) +
                    " were put in place now";
        else
            text += " had put " + std::to_string(before) + " of them there; " +
                    (now == 1 ? std::string("the other one was")
                              : "the other " + std::to_string(now) + " were") +
                    " put in place now";
        return {true, text};
    }
    if (count(Outcome::kOld) == files) {
        text += files == 1 ? "; the file holds the earlier program again"
                           : "; its new files were not whole, and the earlier ones were kept";
        return {true, text};
    }
    if (files == 1)
        return {false, text +
                           "; neither that run's program nor the earlier one is "
                           "whole any more"};
    text += " could not finish them:";
    const char* separator = " ";
    for (std::size_t i = 0; i < files; ++i) {
        if (outcomes[i] != Outcome::kOld && outcomes[i] != Outcome::kBroken) continue;
        text += separator + entries[i].target +
                (outcomes[i] == Outcome::kOld ? " holds the earlier program"
                                              : " holds neither program whole");
        separator = "; ";
    }
    return {false, text};
}

Recovery Recover(const std::vector<JournalEntry>& entries, bool complete) {
    if (!complete) {
        // Cut short while it was written: nothing had been put in place yet.
        for (const JournalEntry& entry : entries) {
            // An incomplete journal has no checksum to vouch for its entries, so a file is removed
            // only when its identity matches.
            if (Is(entry.temporary, entry.identity)) platform::Remove(entry.temporary);
            if (entry.rewrite && Is(entry.backupTemporary, entry.backupIdentity))
                platform::Remove(entry.backupTemporary);
        }
        return {true, "a run stopped before it put any of its files in place (the first: " +
                          entries.front().target + "); its unfinished files were removed"};
    }
    std::vector<Outcome> outcomes;
    std::vector<std::string> folders;
    for (const JournalEntry& entry : entries) {
        outcomes.push_back(entry.rewrite ? RecoverRewrite(entry) : RecoverRename(entry));
        if (outcomes.back() == Outcome::kNewNow && !entry.rewrite)
            folders.push_back(FolderOf(entry.target, platform::kSeparators));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // The new names should be on the disk before RecoverCommits removes the journal, or a crash
    // could lose both. Sorting brings equal folders together, so that each is synced once.
    for (const std::string& folder : folders) platform::SyncFolder(folder);
    return Described(entries, outcomes);
}

bool NamesAny(const std::vector<JournalEntry>& entries, const std::vector<std::string>& targets,
              const std::vector<std::optional<platform::FileIdentity>>& identities) {
    // A target matches by its path or by its identity, which also catches another spelling or a
    // link to the same file. Two missing files have equal empty identities, so without the test of
    // identity they would match each other. The targets and identities go together by index.
    for (const JournalEntry& entry : entries) {
        const auto identity = platform::IdentityOf(entry.target);
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (entry.target == targets[i] || (identity && identity == identities[i])) return true;
    }
    return false;
}

}  // namespace

// Works through each folder once, even with several targets in it. A journal that names none of
// the targets is closed and left for a run that writes them.
std::vector<Recovery> RecoverCommits(const std::vector<std::string>& targets) {
    std::vector<Recovery> recoveries;
    std::vector<std::string> folders;
    std::vector<std::optional<platform::FileIdentity>> identities;
    for (const std::string& target : targets) {
        folders.push_back(FolderOf(target, platform::kSeparators));
        identities.push_back(platform::IdentityOf(target));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
        for (const std::string& name : platform::FolderNames(folder, kPrefix, kSuffix)) {
            const std::string path = JoinPath(folder, name);
            NativeFile file = kNoFile;
            if (platform::OpenUnheld(path, file)) continue;  // another run's, still at work
            bool complete = false;
            const auto entries = ParseJournal(ReadJournal(file), folder, complete);
            if (!entries.empty() && !NamesAny(entries, targets, identities)) {
                platform::Close(file);
                continue;
            }
            // (One cut short before it named any file had nothing in place: it just goes.)
            if (!entries.empty()) recoveries.push_back(Recover(entries, complete));
            // Removed only after the recovery, so a crash during it leaves the journal for another
            // try. A file already renamed then has no temporary any more and counts as in place.
            platform::RemoveOpen(path, file);
            platform::SyncFolder(folder);
        }
    }
    return recoveries;
}

std::vector<std::string> JournaledNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : platform::FolderNames(folder, kPrefix, kSuffix)) {
        NativeFile file = kNoFile;
        if (platform::OpenExisting(JoinPath(folder, name), false, file)) continue;
        bool complete = false;
        const auto entries = ParseJournal(ReadJournal(file), folder, complete);
        platform::Close(file);
        // Entries count even when their journal is incomplete. A rename entry has empty backup
        // paths, and paths in other folders are passed over, since the names returned are those
        // within this folder.
        for (const JournalEntry& entry : entries)
            for (const std::string* path :
                 {&entry.temporary, &entry.backup, &entry.backupTemporary})
                if (!path->empty() && FolderOf(*path, platform::kSeparators) == folder)
                    names.emplace_back(NameOf(*path));
    }
    return names;
}

}  // namespace gcode2xml
