#include "materials/blob_notes.h"

#include "common/message.h"

namespace scenara {

void BlobNotes::Note(const std::string& what) {
    const std::string text = (m_file.empty() ? std::string("material data") : m_file) + ": " + what;
    m_problems.push_back(text);
    if (m_sink) m_sink->Show(FormatMessageText("%s", text.c_str()));
}

}  // namespace scenara
