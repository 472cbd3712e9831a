// Record marking: a 4-byte mark before each fragment, its top bit set on a record's last one.
#include "transports/vxi11/RpcRecordReader.h"

namespace {

constexpr std::uint32_t lastFragmentBit = 0x8000'0000U;
constexpr std::size_t markBytes = 4;

std::uint32_t BigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < markBytes; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

} // namespace

bool RpcRecordReader::Add(std::string_view bytes) {
    if (m_failed) {
        return false;
    }
    m_pending.append(bytes);
    return ReadFragments();
}

bool RpcRecordReader::ReadFragments() {
    // A complete record waits to be taken before the next one is read, so that no more than
    // one record is held beside the bytes of the last read.
    while (!m_recordComplete && m_pending.size() >= markBytes) {
        const std::uint32_t mark = BigEndian(m_pending);
        const std::size_t length = mark & ~lastFragmentBit;
        // Judged on the mark, before the fragment is waited for: an announced 2 GiB is refused
        // at once, not after the peer has sent (or never sent) it.
        if (length > m_maxRecordBytes || m_record.size() + length > m_maxRecordBytes) {
            m_failed = true;
            m_pending.clear();
            m_record.clear();
            return false;
        }
        if (m_pending.size() < markBytes + length) {
            break;
        }
        m_record.append(m_pending, markBytes, length);
        m_pending.erase(0, markBytes + length);
        m_recordComplete = (mark & lastFragmentBit) != 0;
    }
    return true;
}

std::optional<std::string> RpcRecordReader::NextRecord() {
    if (!m_recordComplete) {
        return std::nullopt;
    }
    std::string record = std::move(m_record);
    m_record.clear();
    m_recordComplete = false;
    ReadFragments();
    return record;
}

std::string RecordMarked(std::string_view body) {
    const auto mark = static_cast<std::uint32_t>(body.size()) | lastFragmentBit;
    std::string marked;
    marked.reserve(markBytes + body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        marked += static_cast<char>((mark >> shift) & 0xFF);
    }
    marked.append(body);
    return marked;
}
