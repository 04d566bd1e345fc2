// Keys read straight from the pages of a database file and its WAL, so a salvage can find rows no scan
// reaches.
#include "core/store/page_cells.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

namespace sv {
namespace {

uint32_t be16(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]);
}
uint32_t be32(const std::string& b, size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}

// SQLite's variable-length integer: 7 bits a byte, big-endian, the ninth byte whole.
std::optional<uint64_t> varint(const std::string& b, size_t& at, size_t end) {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return std::nullopt;
        const auto c = uint8_t(b[at++]);
        if (i == 8) return v << 8 | c;
        v = v << 7 | (c & 0x7f);
        if (!(c & 0x80)) return v;
    }
    return v;
}

// The leading text columns of one record, or none when the record does not parse. `keyCols` is
// 1 for a 2-column record and 3 for a 5-column one; other shapes are not ours.
enum class Cell { Key, Broken, Other };

Cell parseRecord(const std::string& b, size_t start, size_t end, bool spills, PageCells& out) {
    size_t at = start;
    auto hdr = varint(b, at, end);
    if (!hdr || *hdr < 1 || start + *hdr > end) return spills ? Cell::Other : Cell::Broken;
    const size_t hdrEnd = start + size_t(*hdr);
    std::vector<uint64_t> types;
    while (at < hdrEnd) {
        auto t = varint(b, at, hdrEnd);
        if (!t) return Cell::Broken;
        types.push_back(*t);
    }
    if (types.size() != 2 && types.size() != 5) return Cell::Other;
    const size_t keyCols = types.size() == 2 ? 1 : 3;
    std::vector<std::string> key;
    size_t data = hdrEnd;
    for (size_t i = 0; i < keyCols; ++i) {
        const uint64_t t = types[i];
        if (t < 13 || !(t & 1)) return Cell::Other; // keys are text
        const uint64_t len = (t - 13) / 2;
        if (data + len > end) return spills ? Cell::Other : Cell::Broken;
        key.emplace_back(b, data, size_t(len));
        data += size_t(len);
    }
    (types.size() == 2 ? out.kvKeys : out.recordKeys).push_back(std::move(key));
    return Cell::Key;
}

// Every cell of an index b-tree page (interior 0x02, leaf 0x0a); other pages hold no store rows.
void readPage(const std::string& page, bool first, size_t usable, PageCells& out) {
    const size_t h = first ? 100 : 0;
    if (page.size() < h + 12) return;
    const auto type = uint8_t(page[h]);
    if (type != 0x02 && type != 0x0a) return;
    const size_t head = type == 0x02 ? 12 : 8;
    const size_t n = be16(page, h + 3);
    if (h + head + 2 * n > usable) {
        out.brokenCells += int(n);
        return;
    }
    // How much of a payload of p bytes stays on an index page before spilling to overflow pages.
    const size_t maxLocal = (usable - 12) * 64 / 255 - 23, minLocal = (usable - 12) * 32 / 255 - 23;
    for (size_t i = 0; i < n; ++i) {
        size_t at = be16(page, h + head + 2 * i);
        if (at < h + head + 2 * n || at >= usable) {
            ++out.brokenCells;
            continue;
        }
        if (type == 0x02) at += 4; // the left child's page number
        auto p = varint(page, at, usable);
        if (!p) {
            ++out.brokenCells;
            continue;
        }
        size_t local = size_t(*p);
        if (*p > maxLocal) {
            const size_t k = minLocal + size_t((*p - minLocal) % (usable - 4));
            local = k <= maxLocal ? k : minLocal;
        }
        if (at + local > usable) {
            ++out.brokenCells;
            continue;
        }
        if (parseRecord(page, at, at + local, local < *p, out) == Cell::Broken) ++out.brokenCells;
    }
}

} // namespace

PageCells readPageCells(const std::filesystem::path& file) {
    PageCells out;
    std::ifstream in(file, std::ios::binary);
    std::string header(100, '\0');
    if (!in.read(header.data(), 100) || std::memcmp(header.data(), "SQLite format 3", 16) != 0) return out;
    size_t pageSize = be16(header, 16) == 1 ? 65536 : be16(header, 16);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1))) return out;
    const size_t usable = pageSize - uint8_t(header[20]);
    if (usable < 480) return out;

    // The WAL's newest copy of a page replaces the file's.
    std::map<uint32_t, std::string> walPages;
    std::ifstream wal(file.string() + "-wal", std::ios::binary);
    std::string walHead(32, '\0');
    if (wal.read(walHead.data(), 32) && (be32(walHead, 0) & ~1u) == 0x377f0682u &&
        be32(walHead, 8) == pageSize) {
        std::string frame(24 + pageSize, '\0');
        while (wal.read(frame.data(), std::streamsize(frame.size())))
            if (uint32_t no = be32(frame, 0); no > 0) walPages[no] = frame.substr(24);
    }

    in.seekg(0);
    std::string page(pageSize, '\0');
    for (uint32_t no = 1; in.read(page.data(), std::streamsize(pageSize)); ++no)
        if (!walPages.count(no)) readPage(page, no == 1, usable, out);
    for (const auto& [no, p] : walPages)
        readPage(p, no == 1, usable, out);
    return out;
}

} // namespace sv
