#include "core/io/zip_reader.h"

#include "core/io/error.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <limits>

namespace kestrova {

namespace {

QString libzip_message(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

QString size_text(qint64 bytes) {
    if (bytes >= (qint64(1) << 20)) return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 bytes").arg(bytes);
}

[[noreturn]] void fail_open(const QString& label, int code) {
    if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
        throw Error(QStringLiteral("FileError"),
                    QStringLiteral("Could not open %1: %2").arg(label, libzip_message(code)));
    }
    throw Error(QStringLiteral("ZipError"),
                QStringLiteral("%1 is not a ZIP archive, or the archive is damaged (%2).")
                    .arg(label, libzip_message(code)));
}

}  // namespace

struct ZipReader::Impl {
    QByteArray data;  // backing bytes of an archive read from memory
    QString label;    // how messages name the archive
    zip_t* archive = nullptr;

    ~Impl() {
        if (archive) zip_discard(archive);
    }

    zip_int64_t locate(const QString& name) const {
        return zip_name_locate(archive, name.toUtf8().constData(), 0);
    }

    zip_int64_t require(const QString& name) const {
        const zip_int64_t index = locate(name);
        if (index < 0) {
            throw Error(QStringLiteral("ZipError"), QStringLiteral("%1 has no part \"%2\".").arg(label, name));
        }
        return index;
    }

    void check_entries(qint64 max_entries) const {
        const zip_int64_t n = zip_get_num_entries(archive, 0);
        if (n > max_entries) {
            throw Error(QStringLiteral("SizeLimitError"),
                        QStringLiteral("%1 holds %2 entries; at most %3 are accepted.").arg(label).arg(n).arg(max_entries));
        }
    }
};

struct ZipEntryReader::Impl {
    zip_file_t* file = nullptr;
    QString name;
    QString label;
    qint64 max_bytes = 0;
    qint64 declared = -1;
    qint64 total = 0;
    bool done = false;

    ~Impl() {
        if (file) zip_fclose(file);
    }

    [[noreturn]] void too_large() const {
        throw Error(QStringLiteral("SizeLimitError"),
                    QStringLiteral("The part \"%1\" inflates to more than %2, the most that is read.")
                        .arg(name, size_text(max_bytes)));
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open(const QString& path, qint64 max_entries) {
    auto impl = std::make_unique<Impl>();
    impl->label = QFileInfo(path).fileName();
    if (QFileInfo(path).isDir()) {
        throw Error(QStringLiteral("FileError"), QStringLiteral("Could not open %1: it is a folder").arg(path));
    }
    int code = 0;
    impl->archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!impl->archive) fail_open(code == ZIP_ER_NOENT || code == ZIP_ER_OPEN ? path : impl->label, code);
    impl->check_entries(max_entries);
    return ZipReader(std::move(impl));
}

ZipReader ZipReader::from_data(QByteArray data, qint64 max_entries) {
    auto impl = std::make_unique<Impl>();
    impl->label = QStringLiteral("The archive");
    impl->data = std::move(data);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(impl->data.constData(), zip_uint64_t(impl->data.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw Error(QStringLiteral("ZipError"), QStringLiteral("Could not read the archive."));
    }
    impl->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!impl->archive) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        fail_open(impl->label, code);
    }
    zip_error_fini(&error);
    impl->check_entries(max_entries);
    return ZipReader(std::move(impl));
}

qint64 ZipReader::entry_count() const { return zip_get_num_entries(d_->archive, 0); }

QStringList ZipReader::names() const {
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(d_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        if (const char* name = zip_get_name(d_->archive, zip_uint64_t(i), 0)) out.append(QString::fromUtf8(name));
    }
    return out;
}

bool ZipReader::contains(const QString& name) const { return d_->locate(name) >= 0; }

qint64 ZipReader::declared_size(const QString& name) const {
    const zip_int64_t index = d_->locate(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(d_->archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return -1;
    return st.size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? -1 : qint64(st.size);
}

ZipEntryReader ZipReader::open_entry(const QString& name, qint64 max_bytes) const {
    const zip_int64_t index = d_->require(name);
    auto impl = std::make_unique<ZipEntryReader::Impl>();
    impl->name = name;
    impl->label = d_->label;
    impl->max_bytes = max_bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d_->archive, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        if (st.size > zip_uint64_t(max_bytes)) impl->too_large();
        impl->declared = qint64(st.size);
    }
    impl->file = zip_fopen_index(d_->archive, zip_uint64_t(index), 0);
    if (!impl->file) {
        throw Error(QStringLiteral("ZipError"), QStringLiteral("Could not read the part \"%1\": %2")
                                                    .arg(name, QString::fromUtf8(zip_strerror(d_->archive))));
    }
    return ZipEntryReader(std::move(impl));
}

QByteArray ZipReader::read(const QString& name, qint64 max_bytes) const {
    ZipEntryReader entry = open_entry(name, max_bytes);
    QByteArray all, chunk;
    while (entry.read_chunk(chunk)) all.append(chunk);
    return all;
}

ZipEntryReader::ZipEntryReader(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

bool ZipEntryReader::read_chunk(QByteArray& out, qint64 chunk) {
    out.clear();
    if (d_->done) return false;
    const qint64 want = std::max<qint64>(1, std::min(chunk, d_->max_bytes - d_->total + 1));
    out.resize(want);
    qint64 n = 0;
    try {
        n = read_into(out.data(), want);
    } catch (...) {
        out.clear();
        throw;
    }
    out.resize(n);
    return n > 0;
}

qint64 ZipEntryReader::read_into(char* out, qint64 size) {
    if (d_->done) return 0;
    // One byte beyond the bound is asked for, so that an entry of exactly `max_bytes`
    // passes and a longer one is caught without inflating much more.
    const qint64 room = d_->max_bytes - d_->total + 1;
    const qint64 want = std::max<qint64>(1, std::min(size, room));
    const zip_int64_t n = zip_fread(d_->file, out, zip_uint64_t(want));
    if (n < 0) {
        throw Error(QStringLiteral("ZipError"), QStringLiteral("The part \"%1\" is damaged: %2")
                                                    .arg(d_->name, QString::fromUtf8(zip_file_strerror(d_->file))));
    }
    d_->total += n;
    if (d_->total > d_->max_bytes) d_->too_large();
    if (n == 0) d_->done = true;
    return n;
}

qint64 ZipEntryReader::bytes_read() const { return d_->total; }
qint64 ZipEntryReader::declared_size() const { return d_->declared; }
const QString& ZipEntryReader::name() const { return d_->name; }

}  // namespace kestrova
