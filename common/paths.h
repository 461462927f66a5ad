// Path helpers. Stored files may hold Windows paths ("C:\scenes\sky.jpg"), so the file-part
// helpers treat both '/' and '\' as separators.
#pragma once

#include <string>
#include <string_view>

namespace scenara {

// "C:\a\b.x" -> "b.x"; "/a/b.x" -> "b.x".
std::string FileNameOf(std::string_view path);
// "/a/b.x" -> "/a"; "b.x" -> "".
std::string DirectoryOf(std::string_view path);
// "/a/b.x" -> "b".
std::string StemOf(std::string_view path);
// ".x" for "/a/b.x" (with the dot, as written); "" when there is none.
std::string ExtensionOf(std::string_view path);
// "a" + "b" -> "a/b" (no doubled separator; an absolute b wins).
std::string JoinPath(std::string_view a, std::string_view b);
// `path` made absolute against the current folder, otherwise as written ("" stays "").
std::string AbsolutePath(std::string_view path);
// "/a/b.x", ".X2" -> "/a/b.X2"; adds the extension when there is none.
std::string ReplaceExtension(std::string_view path, std::string_view ext);
// ASCII lower case.
std::string ToLower(std::string_view s);

// The program's per-user folders: $XDG_CONFIG_HOME/scenara (default ~/.config/scenara) for
// settings, $XDG_DATA_HOME/scenara (default ~/.local/share/scenara) for installed files.
// Relative XDG values are ignored, as the XDG rules say.
std::string UserConfigDirectory();
std::string UserDataDirectory();

}  // namespace scenara
