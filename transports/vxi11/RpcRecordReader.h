// ONC RPC's record marking over TCP: whole records out of a byte stream, none larger than a
// limit, so a peer can't make us hold more than one record's worth for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class RpcRecordReader {
public:
    explicit RpcRecordReader(std::size_t maxRecordBytes) : m_maxRecordBytes(maxRecordBytes) {}

    // Takes bytes as they came. False once a record announces more than the limit: the stream
    // can't be followed any further and the connection is to be closed.
    bool Add(std::string_view bytes);
    // The next whole record, its fragments joined, or nothing while it is still coming.
    std::optional<std::string> NextRecord();
    // Bytes taken and not yet handed out, for a peer that stops in the middle of a record.
    bool HoldsPartialRecord() const { return !m_pending.empty() || !m_record.empty(); }
    bool Failed() const { return m_failed; }
    // A whole record waits to be taken: nothing more is read until it is.
    bool HasWholeRecord() const { return m_recordComplete; }

private:
    bool ReadFragments();

    std::size_t m_maxRecordBytes;
    // Bytes not yet read into a fragment.
    std::string m_pending;
    // The fragments of the record under way.
    std::string m_record;
    bool m_recordComplete = false;
    bool m_failed = false;
};

// body with its record mark, as one last fragment.
std::string RecordMarked(std::string_view body);
