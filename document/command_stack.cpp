/*
 * Undo history of applied commands. Push either appends a command or folds it into the open top
 * one, and Undo and Redo move m_index across the list. m_memory always holds the sum of the
 * commands' Memory(), and m_clean records the index that was last saved.
 */
#include "document/command_stack.h"

namespace scenara {

// A merge needs four things: an open top, nothing undone (index == size), and equal nonzero merge
// ids.
bool CommandStack::Push(std::unique_ptr<Command> command) {
    if (!command) return false;
    if (m_open && m_index == m_commands.size() && m_index > 0 && command->MergeId() != 0 &&
        m_commands.back()->MergeId() == command->MergeId()) {
        // Merging can change the top's size, so its memory is taken out and measured again around
        // the call.
        m_memory -= m_commands.back()->Memory();
        const bool merged = m_commands.back()->MergeWith(*command);
        m_memory += m_commands.back()->Memory();
        // Merged: the passed command is destroyed here. A refused merge falls through and becomes
        // a step of its own.
        if (merged) return false;
    }
    SealMerge();
    // A new command drops everything that was undone; the clean state may go with it.
    if (m_index < m_commands.size()) {
        m_commands.resize(m_index);
        // Example: saved at 3, undone to 1, then a push. The clean index 3 can no longer be
        // reached, so it becomes −1 and IsClean stays false until the next SetClean.
        if (m_clean > static_cast<std::ptrdiff_t>(m_index)) m_clean = -1;
        Recount();
    }
    m_memory += command->Memory();
    m_commands.push_back(std::move(command));
    m_index = m_commands.size();
    // The new top stays open only when it has a merge id.
    m_open = m_commands.back()->MergeId() != 0;
    return true;
}

void CommandStack::SealMerge() {
    if (m_open && !m_commands.empty()) {
        // Seal may free what the command kept for merging, so its memory is measured again.
        m_memory -= m_commands.back()->Memory();
        m_commands.back()->Seal();
        m_memory += m_commands.back()->Memory();
    }
    m_open = false;
}

void CommandStack::Undo(Document& doc) {
    SealMerge();
    if (!CanUndo()) return;
    // Undo lowers the index first and then undoes that command; Redo goes in the opposite order.
    --m_index;
    m_commands[m_index]->Undo(doc);
}

void CommandStack::Redo(Document& doc) {
    SealMerge();
    if (!CanRedo()) return;
    m_commands[m_index]->Redo(doc);
    ++m_index;
}

const std::string& CommandStack::UndoText() const {
    // A static empty string keeps the returned reference valid.
    static const std::string kNone;
    return CanUndo() ? m_commands[m_index - 1]->Text() : kNone;
}

const std::string& CommandStack::RedoText() const {
    static const std::string kNone;
    return CanRedo() ? m_commands[m_index]->Text() : kNone;
}

void CommandStack::Clear() {
    m_commands.clear();
    m_index = 0;
    // An empty history counts as clean.
    m_clean = 0;
    m_open = false;
    m_memory = 0;
}

void CommandStack::Recount() {
    m_memory = 0;
    for (const auto& c : m_commands) m_memory += c->Memory();
}

}  // namespace scenara
