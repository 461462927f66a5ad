// Chooses a command from the main window's menus with the mouse, as a user would: the menu
// bar's title, then any submenu, then the item.
#pragma once

class QMainWindow;
class QAction;

namespace scenara::testing {

// False when the command sits in no menu or its item could not be reached.
bool ChooseFromMenu(QMainWindow& window, QAction* action);

}  // namespace scenara::testing
