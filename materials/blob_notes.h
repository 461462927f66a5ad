// Collects what a material loader had to skip, and tells the user once per problem, naming the
// file the blob came from.
#pragma once

#include <string>
#include <vector>

namespace scenara {

class MessageSink;

class BlobNotes {
public:
    // `sink` may be null (problems are only kept).
    BlobNotes(std::string file, MessageSink* sink) : m_file(std::move(file)), m_sink(sink) {}

    // Shows "<file>: <what>" and keeps it.
    void Note(const std::string& what);

    const std::string& File() const { return m_file; }
    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    std::string m_file;
    MessageSink* m_sink;
    std::vector<std::string> m_problems;
};

}  // namespace scenara
