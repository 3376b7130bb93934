#pragma once

// Hand-built ZIP archives for cases no well-behaved writer produces: entries whose
// headers lie about their inflated size, and inflation bombs built from one compressed
// block repeated, so a multi-gigabyte entry costs a few megabytes and milliseconds.

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kestrova::test {

struct RawZipEntry {
    QByteArray name;
    QByteArray packed;        // raw deflate stream (method 8) or the stored bytes (method 0)
    quint16 method = 8;
    quint32 crc = 0;
    quint32 declared_size = 0;  // the inflated size both headers state
};

inline void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
inline void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

inline QByteArray raw_zip(const std::vector<RawZipEntry>& entries) {
    QByteArray out, central;
    for (const RawZipEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034B50);
        put16(out, 20); put16(out, 0); put16(out, e.method); put16(out, 0); put16(out, 0);
        put32(out, e.crc); put32(out, quint32(e.packed.size())); put32(out, e.declared_size);
        put16(out, quint16(e.name.size())); put16(out, 0);
        out += e.name;
        out += e.packed;
        put32(central, 0x02014B50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, e.method); put16(central, 0);
        put16(central, 0);
        put32(central, e.crc); put32(central, quint32(e.packed.size())); put32(central, e.declared_size);
        put16(central, quint16(e.name.size())); put16(central, 0); put16(central, 0); put16(central, 0);
        put16(central, 0); put32(central, 0); put32(central, offset);
        central += e.name;
    }
    const quint32 central_offset = quint32(out.size());
    out += central;
    put32(out, 0x06054B50);
    put16(out, 0); put16(out, 0);
    put16(out, quint16(entries.size())); put16(out, quint16(entries.size()));
    put32(out, quint32(central.size())); put32(out, central_offset); put16(out, 0);
    return out;
}

// Raw deflate of `data`, ended by a full flush (byte-aligned, no back-references out of
// it) so that copies of it can be concatenated; `last` ends the stream instead.
inline QByteArray deflate_segment(const QByteArray& data, bool last) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size())) + 64), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// An entry inflating to head + block * copies + tail. `declared` is what the headers claim
// (0: the true size, which must then fit in 32 bits).
inline RawZipEntry bomb_entry(const QByteArray& name, const QByteArray& head, const QByteArray& block, qint64 copies,
                              const QByteArray& tail, quint32 declared = 0) {
    RawZipEntry e;
    e.name = name;
    const QByteArray packed_block = deflate_segment(block, false);
    e.packed = deflate_segment(head, false);
    e.packed.reserve(e.packed.size() + packed_block.size() * copies + 64);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
    for (qint64 i = 0; i < copies; ++i) {
        e.packed += packed_block;
        crc = crc32_combine(crc, block_crc, z_off_t(block.size()));
    }
    e.packed += deflate_segment(tail, true);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.constData()), uInt(tail.size())),
                        z_off_t(tail.size()));
    e.crc = quint32(crc);
    const qint64 size = head.size() + block.size() * copies + tail.size();
    e.declared_size = declared ? declared : quint32(size);
    return e;
}

}  // namespace kestrova::test
