// The editor commands on F1-F8: insert, delete, mark, the modes (paragraph,
// subprogram, N-numbers), scan, undo, and the parts of CommitEntry that the
// commands take over.
#pragma once

#include "editor/edit_buffer.h"

namespace ncw::editor {

// The keys.
void InsertKey(Platform& p, EditSession& s, const EditorConfig& c);  // F1
void DeleteKey(Platform& p, EditSession& s, const EditorConfig& c);  // F2
void MarkKey(Platform& p, EditSession& s, const EditorConfig& c);    // F3
void ScanKey(Platform& p, EditSession& s, const EditorConfig& c);    // F5
void OopsKey(Platform& p, EditSession& s, const EditorConfig& c);    // F7
// F4, F6 and F8: switches `mode` on (and the other two off) or off.
void ToggleMode(Platform& p, EditSession& s, const EditorConfig& c, EditMode mode);

// What CommitEntry hands over to.
void InsertSubprogram(Platform& p, EditSession& s, const EditorConfig& c);
void Renumber(Platform& p, EditSession& s, const EditorConfig& c, bool onlyRemove);
void ParagraphCopy(Platform& p, EditSession& s, const EditorConfig& c);
void ParagraphDelete(Platform& p, EditSession& s, const EditorConfig& c);
void DeleteBlock(Platform& p, EditSession& s, const EditorConfig& c);
// The second half of CommitEntry: stores the entry line into the current
// block (or the gap opened for it), keeps the undo record, advances and
// updates the screen. True.
bool StoreEntry(Platform& p, EditSession& s, const EditorConfig& c, bool inserting);

}  // namespace ncw::editor
