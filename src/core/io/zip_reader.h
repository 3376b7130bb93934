#pragma once

// Read-only access to ZIP archives (from a file or from memory), with bounds on what an
// untrusted archive can cost: the number of entries on opening, and the inflated bytes of
// every entry read. CRCs are verified as entries are read to their end.
//
// Failures are kestrova::Error with kind "FileError" (the file cannot be opened),
// "ZipError" (not a ZIP archive, damaged, encrypted, entry missing) or "SizeLimitError"
// (a bound was exceeded).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrova {

class ZipEntryReader;

class ZipReader {
public:
    static constexpr qint64 DEFAULT_MAX_ENTRIES = 65536;

    static ZipReader open(const QString& path, qint64 max_entries = DEFAULT_MAX_ENTRIES);
    static ZipReader from_data(QByteArray data, qint64 max_entries = DEFAULT_MAX_ENTRIES);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    qint64 entry_count() const;
    QStringList names() const;
    // Exact, case-sensitive entry name.
    bool contains(const QString& name) const;
    // The inflated size the archive states for an entry (not trusted as a bound), or -1.
    qint64 declared_size(const QString& name) const;
    // The whole inflated entry; fails with "SizeLimitError" when it is larger than
    // `max_bytes` (checked against the declared size first, then while inflating).
    QByteArray read(const QString& name, qint64 max_bytes) const;
    // Streams an entry in chunks under the same bound. The archive must outlive the reader.
    ZipEntryReader open_entry(const QString& name, qint64 max_bytes) const;

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

class ZipEntryReader {
public:
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    // Replaces `out` with the next inflated bytes (at most `chunk` of them); false once the
    // entry has been read to its end (and its CRC checked).
    bool read_chunk(QByteArray& out, qint64 chunk = 1 << 16);
    // The same into `out`, at most `size` bytes (at least 1): the number written, 0 once the
    // entry has been read to its end.
    qint64 read_into(char* out, qint64 size);
    qint64 bytes_read() const;
    // The inflated size the archive states for the entry (not trusted as a bound), or -1.
    qint64 declared_size() const;
    const QString& name() const;

private:
    friend class ZipReader;
    struct Impl;
    explicit ZipEntryReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

}  // namespace kestrova
