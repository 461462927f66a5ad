// The undo stack: every edit the editor makes is a Command pushed here after it was applied.
// Undo and redo move through the list; pushing after an undo drops the undone commands.
//
// Merging: a command pushed with a merge id equal to that of the command on top, while the top
// is still open, folds into it (a drag, a typed value, a slider: one step). SealMerge closes
// the top (the field lost focus, Enter, the selection changed); undo and redo close it too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace scenara {

class Document;

class Command {
public:
    virtual ~Command() = default;
    virtual void Undo(Document& doc) = 0;
    virtual void Redo(Document& doc) = 0;
    // Heap and object bytes the command keeps alive.
    virtual std::size_t Memory() const = 0;
    // Folds `next` (a later command with the same merge id) into this one. False: not possible.
    virtual bool MergeWith(Command& next) { return false; }
    // No more merging: the command may drop what it kept for it.
    virtual void Seal() {}

    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    // 0: never merges.
    std::size_t MergeId() const { return m_mergeId; }
    void SetMergeId(std::size_t id) { m_mergeId = id; }

private:
    std::string m_text;
    std::size_t m_mergeId = 0;
};

class CommandStack {
public:
    // Adds an applied command. Returns false when it merged into the top one instead.
    bool Push(std::unique_ptr<Command> command);
    bool CanUndo() const { return m_index > 0; }
    bool CanRedo() const { return m_index < m_commands.size(); }
    void Undo(Document& doc);
    void Redo(Document& doc);
    const std::string& UndoText() const;
    const std::string& RedoText() const;

    void SealMerge();
    void Clear();
    // The clean point is the state that was last saved (or opened).
    void SetClean() { m_clean = static_cast<std::ptrdiff_t>(m_index); }
    bool IsClean() const { return m_clean == static_cast<std::ptrdiff_t>(m_index); }

    std::size_t Count() const { return m_commands.size(); }
    std::size_t Index() const { return m_index; }
    // Bytes held by all commands, for the editor's display and the benchmark.
    std::size_t Memory() const { return m_memory; }

private:
    void Recount();

    std::vector<std::unique_ptr<Command>> m_commands;
    std::size_t m_index = 0;     // commands below this index are applied
    std::ptrdiff_t m_clean = 0;  // -1: the clean state was dropped from the history
    bool m_open = false;         // the top command may still merge
    std::size_t m_memory = 0;
};

}  // namespace scenara
