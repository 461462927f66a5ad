/*
 * Installs a built saver for the current user. InstallSaver copies the program into the "savers"
 * folder of the user data directory, makes the copy mode 0755, and writes an XScreenSaver settings
 * description beside it. When $HOME/.xscreensaver exists, InstallSaver rewrites that file's
 * "programs:" resource through AddToXScreenSaverPrograms. That function splits the text into
 * lines, finds the resource's first line and the backslash-continued lines after it, and appends
 * one entry unless the command is already there. A changed text is written only after the old text
 * has been saved as the backup; an unchanged text writes nothing.
 */
#include "saver/saver_install.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "common/paths.h"

namespace scenara {
namespace {

constexpr const char* kProgramsResource = "programs:";

// Attributes in the description are double-quoted, so &, <, > and " become entities; every other
// character passes through, apostrophes included.
std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A command line word as XScreenSaver's shell sees it.
std::string ShellQuoted(const std::string& s) {
    // A word made only of these characters is returned as it is, and so is an empty word. Any
    // other word is wrapped in single quotes, and each quote inside becomes '\'' (close, escaped
    // quote, reopen): it's becomes 'it'\''s'.
    if (s.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
        std::string::npos)
        return s;
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Looks at the last character before trailing spaces, tabs and CRs; a line that is all blanks
// gives false.
bool EndsWithContinuation(const std::string& line) {
    std::size_t end = line.find_last_not_of(" \t\r");
    return end != std::string::npos && line[end] == '\\';
}

std::string TrimRight(const std::string& s) {
    std::size_t end = s.find_last_not_of(" \t\r");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

std::string AddToXScreenSaverPrograms(const std::string& config, const std::string& label,
                                      const std::string& command) {
    // Labels are written between double quotes: keep them plain.
    std::string cleanLabel;
    for (char c : label)
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) cleanLabel += c;
    // The two characters backslash-n end this entry inside the resource value. The entry has no
    // continuation backslash because it is always inserted as the last line.
    const std::string entry = "\t\t\"" + cleanLabel + "\"  " + command + " -root \\n";

    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty config gives no lines, and a final newline adds no empty last line, because the
    // loop stops when start reaches the end.
    while (start <= config.size()) {
        std::size_t nl = config.find('\n', start);
        if (nl == std::string::npos) {
            if (start < config.size()) lines.push_back(config.substr(start));
            break;
        }
        lines.push_back(config.substr(start, nl - start));
        start = nl + 1;
    }

    // The resource: its first line and the continuation lines after it.
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only a prefix at column 0 matches, so an indented "programs:" is not taken for the
        // resource.
        if (lines[i].rfind(kProgramsResource, 0) == 0) {
            first = i;
            break;
        }
    }
    if (first == lines.size()) {
        std::string out = config;
        if (!out.empty() && out.back() != '\n') out += '\n';
        // The new resource line ends in tab-backslash, so the entry on the next line continues it.
        return out + kProgramsResource + "\t\\\n" + entry + "\n";
    }
    std::size_t last = first;
    while (last + 1 < lines.size() && EndsWithContinuation(lines[last])) ++last;
    // Searching for the command followed by a space finds any earlier entry of ours, since each is
    // written as command plus " -root". The config then comes back unchanged, so a second install
    // lists nothing twice.
    for (std::size_t i = first; i <= last; ++i)
        if (lines[i].find(command + " ") != std::string::npos) return config;

    // Close the last entry with a newline escape when it has none, continue the line, and add
    // ours as the new last line.
    std::string tail = TrimRight(lines[last]);
    // The old last line loses its continuation backslash and trailing blanks. If the resource has
    // entries, that line gets " \n" unless it already ends in backslash-n; a resource that is only
    // "programs:" gets nothing. Example: "B" b -root becomes "B" b -root \n followed by
    // tab-backslash, and our entry goes on the next line.
    if (EndsWithContinuation(tail)) tail.pop_back();
    tail = TrimRight(tail);
    const bool valueEmpty = last == first && TrimRight(tail) == kProgramsResource;
    if (!valueEmpty && (tail.size() < 2 || tail.compare(tail.size() - 2, 2, "\\n") != 0))
        tail += " \\n";
    lines[last] = tail + "\t\\";
    lines.insert(lines.begin() + static_cast<long>(last) + 1, entry);

    std::string out;
    // Every line is followed by a newline, so the result ends in one even when the input did not.
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string XScreenSaverDescription(const std::string& name, const std::string& label) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<screensaver name=\"" +
           XmlEscaped(name) + "\" _label=\"" + XmlEscaped(label) +
           "\">\n"
           "  <command arg=\"-root\"/>\n"
           // Left at its default the option is not passed: the display's rate caps it.
           "  <number id=\"fps\" type=\"slider\" arg=\"--fps %\" _label=\"Frame rate\" "
           "_low-label=\"1 fps\" _high-label=\"120 fps\" low=\"1\" high=\"120\" "
           "default=\"60\"/>\n"
           "  <_description>\n" +
           XmlEscaped(label) +
           ": a screen saver built with Scenara. It plays its scenes with their music until a "
           "key is released.\n"
           "  </_description>\n"
           "</screensaver>\n";
}

Result<InstallResult> InstallSaver(const std::string& programPath, const std::string& label) {
    InstallResult r;
    const std::string name = FileNameOf(programPath);
    const std::string dir = JoinPath(UserDataDirectory(), "savers");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error{dir, "cannot make the folder: " + ec.message()};

    Result<Bytes> self = ReadWholeFile(programPath);
    if (!self.ok()) return self.error();
    r.installedPath = JoinPath(dir, name);
    // A saver already running from its installed place is not copied onto itself, but it is still
    // made executable.
    if (r.installedPath != programPath) {
        if (Status s = WriteFileAtomic(r.installedPath, *self); !s.ok()) return s.error();
    }
    if (::chmod(r.installedPath.c_str(), 0755) != 0)
        return Error{r.installedPath, "cannot make it executable"};

    r.xmlPath = JoinPath(dir, StemOf(name) + ".xml");
    const std::string xml = XScreenSaverDescription(StemOf(name), label);
    if (Status s = WriteFileAtomic(r.xmlPath, Bytes(xml.begin(), xml.end())); !s.ok())
        return s.error();

    const char* home = std::getenv("HOME");
    const std::string config = JoinPath(home ? home : "", kXScreenSaverFile);
    const std::string command = ShellQuoted(r.installedPath);
    // Without HOME or a config file, the install still succeeds: listed stays false and the advice
    // says how to run the saver by hand.
    if (!home || !FileExists(config)) {
        r.advice = "Installed " + r.installedPath +
                   ". XScreenSaver is not set up for this user: run it with '" + command +
                   " /s' (or add '" + command + " -root' to your screen saver's programs).";
        return r;
    }
    Result<Bytes> old = ReadWholeFile(config);
    if (!old.ok()) return old.error();
    const std::string before(old->begin(), old->end());
    const std::string after = AddToXScreenSaverPrograms(before, label, command);
    // The saver counts as listed even when the text is unchanged, because then the command was
    // already in the resource.
    r.listed = true;
    if (after != before) {
        // The backup is written before the config, so a failure between the two writes leaves the
        // user's config as it was.
        if (Status s = WriteFileAtomic(config + kXScreenSaverBackupSuffix, *old); !s.ok())
            return s.error();
        if (Status s = WriteFileAtomic(config, Bytes(after.begin(), after.end())); !s.ok())
            return s.error();
    }
    r.advice = "Installed " + r.installedPath + " and added it to " + config + ": choose \"" +
               label + "\" in XScreenSaver's settings.";
    return r;
}

}  // namespace scenara
