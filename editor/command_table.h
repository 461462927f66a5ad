// Menu 128 and accelerator table 128 as data: every command with the menu it sits in, its text
// (the part after "\t" is the key hint the menu shows), the keys that send it and whether the
// menu ticks it. The main frame builds its menus and shortcuts from this table, and the tests
// walk the same table.
#pragma once

#include <span>

namespace scenara {

struct CommandEntry {
    int id;
    // "File", "Edit", "Animation", "Create", "View", "View/Bounding Boxes", "Help"; null for
    // commands that only a key sends.
    const char* menu;
    // Exactly as the menu shows it; null for key-only commands.
    const char* text;
    // Portable key sequences separated by ";" (QKeySequence form); empty for none.
    const char* keys;
    bool checkable;
    // Shown grayed and never enabled.
    bool grayed;
};

std::span<const CommandEntry> CommandTable();
// The entry of `id`, or null.
const CommandEntry* FindCommand(int id);

// The top-level menus in the order the menu bar shows them.
std::span<const char* const> MenuOrder();

}  // namespace scenara
