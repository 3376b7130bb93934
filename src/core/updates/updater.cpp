/*
 * Carries an update from a version query to a running installer in three steps that the caller
 * chains. check_for_update turns the service's JSON answer into an UpdateInfo, stage_update turns
 * an UpdateInfo into a file on disk, and launch_staged_update starts that file. The steps share no
 * mutable state, so what one learns reaches the next only through its return value. Checking
 * reports failures inside its result, while staging and launching throw Error. stage_update tests
 * address, digest and version itself, so it does not rely on its UpdateInfo having come from
 * check_for_update.
 */
#include "core/updates/updater.h"

#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "core/io/text_chars.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <simdjson.h>
#include <zip.h>

#include <charconv>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifndef KESTROVA_UPDATE_HOST
// A build that defines this macro must give it as a quoted string, because it is passed to
// QString::fromUtf8.
#define KESTROVA_UPDATE_HOST ""
#endif

namespace kestrova {

// This is a run-time global, as is DEFAULT_UPDATE_ENDPOINT, so a static object in another
// translation unit must not read either while it is being constructed.
const QString CURRENT_VERSION = QStringLiteral("1.1.4");
// With no host configured at build time this is empty, and the check reports that updates
// are not configured.
const QString DEFAULT_UPDATE_ENDPOINT = update_endpoint_for_host(QString::fromUtf8(KESTROVA_UPDATE_HOST));
// is_sha256 tests the same rule by hand, character by character, so the two have to change
// together.
const char* const SHA256_RE = "^[A-Fa-f0-9]{64}$";
const char* const UPDATES_NOT_CONFIGURED = "Updates are not configured in this build.";

// Chosen when the program is compiled: the update service offers one installer per platform.
#if defined(Q_OS_WIN)
#define KESTROVA_UPDATE_OS "windows"
#elif defined(Q_OS_MACOS)
#define KESTROVA_UPDATE_OS "macos"
#else
#define KESTROVA_UPDATE_OS "linux"
#endif
#if defined(Q_PROCESSOR_ARM_64)
#define KESTROVA_UPDATE_ARCH "arm64"
#else
#define KESTROVA_UPDATE_ARCH "x64"
#endif
// The pieces are adjacent string literals joined by the compiler. The value goes into the query
// without form_encode, which works because it holds only letters, digits and a hyphen.
const char* const UPDATE_PLATFORM = KESTROVA_UPDATE_OS "-" KESTROVA_UPDATE_ARCH;

namespace {

// The kind for failures the updater detects itself. The check prints it before the message, as in
// "Update check unavailable: UpdateError: Update response was not an object."
const QString UPDATE_ERROR = QStringLiteral("UpdateError");
constexpr int MAX_RELEASE_NOTES = 2000;
// A download may stall for the caller's time-out; as a whole it may take this long.
constexpr int MAX_DOWNLOAD_MS = 30 * 60 * 1000;

// Looks only at the start of the text, ignoring case. A leading blank makes it false, which is why
// check_for_update trims first.
bool is_https(const QString& url) { return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive); }

// Accepts both letter cases, so callers that compare digests must bring both sides to one case.
// Testing the code units against ASCII ranges keeps out digits of other scripts.
bool is_sha256(const QString& text) {
    if (text.size() != 64) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex) return false;
    }
    return true;
}

// application/x-www-form-urlencoded, as HTML forms encode.
QString form_encode(const QString& text) {
    QString out;
    // Encoding works on UTF-8 bytes, not on characters, so one accented letter becomes two
    // escapes: é gives %C3%A9.
    for (const char byte : text.toUtf8()) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would turn negative and
        // be printed as the wrong number.
        const unsigned char b = static_cast<unsigned char>(byte);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += QChar(b);
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            // The first percent sign is literal and "%1" takes two hex digits padded with zero, so
            // byte 0x0A gives "%0A". A real plus sign also comes through here as "%2B", which
            // keeps it distinct from an encoded blank.
            out += QStringLiteral("%%1").arg(int(b), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// A manifest member read as text: strings as they are, numbers as written, absent, null
// and false as nothing.
QString member_text(const simdjson::dom::object& object, std::string_view key) {
    simdjson::dom::element e;
    if (object.at_key(key).get(e) != simdjson::SUCCESS) return {};
    switch (e.type()) {
    case simdjson::dom::element_type::STRING: {
        std::string_view s;
        if (e.get_string().get(s) != simdjson::SUCCESS) return {};
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    case simdjson::dom::element_type::NULL_VALUE:
        return {};
    case simdjson::dom::element_type::BOOL:
        return bool(e.get_bool()) ? QStringLiteral("true") : QString();
    case simdjson::dom::element_type::DOUBLE: {
        char buffer[64];
        // to_chars writes the shortest digits that read back as the same double, so 1.2 gives
        // "1.2". It adds no terminator, hence the explicit length on the next line.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(e.get_double()));
        return QString::fromLatin1(buffer, r.ptr - buffer);
    }
    default:
        // Integers, arrays and objects are written back as JSON text. A version of 2 becomes "2",
        // while a version of [1] becomes "[1]" and is then refused by _version_tuple.
        return QString::fromStdString(simdjson::to_string(e));
    }
}

// Only a JSON true counts. A missing member, null, the number 1 and the string "true" all give
// false, without an error.
bool member_flag(const simdjson::dom::object& object, std::string_view key) {
    bool value = false;
    simdjson::dom::element e;
    if (object.at_key(key).get(e) != simdjson::SUCCESS) return false;
    return e.get_bool().get(value) == simdjson::SUCCESS && value;
}

// Called before the body is used, so an error page is never parsed or hashed. A redirect status
// that the client hands back counts as a failure too.
void require_success(const HttpResponse& response) {
    if (response.status < 200 || response.status >= 300) {
        throw Error(QStringLiteral("HTTPError"), QStringLiteral("HTTP Error %1").arg(response.status));
    }
}

// The path part of an address, without query or fragment.
QString url_path(const QString& url) {
    // The search for the path starts after "://", otherwise the slashes of the scheme would be
    // taken for its beginning.
    qsizetype start = url.indexOf(QLatin1String("://"));
    start = start < 0 ? 0 : start + 3;
    // Whichever of "?" and "#" comes first ends the path, so "/a.zip?x=/b" after the host yields
    // "/a.zip".
    const qsizetype end_of_address = [&] {
        qsizetype end = url.size();
        for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = url.indexOf(stop, start);
            if (at >= 0 && at < end) end = at;
        }
        return end;
    }();
    const qsizetype slash = url.indexOf(QLatin1Char('/'), start);
    // A slash at or beyond the end belongs to the query or fragment, as in an address with
    // "?x=/y.zip" straight after the host. Such an address has no path.
    if (slash < 0 || slash >= end_of_address) return {};
    return url.mid(slash, end_of_address - slash);
}

// Owns an open archive. Discarding rather than closing suits an archive opened for reading only,
// and it releases the source the archive took over.
struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive() { if (archive) zip_discard(archive); }
};
struct ZipEntry {
    zip_file_t* file = nullptr;
    ~ZipEntry() { if (file) zip_fclose(file); }
};

// Gives every libzip failure the same message. Because it throws, ZipArchive and ZipEntry objects
// already in scope release their handles while the stack unwinds.
[[noreturn]] void zip_unreadable() {
    throw Error(UPDATE_ERROR, QStringLiteral("The verified update ZIP could not be opened."));
}

bool is_folder_entry(const QString& name) {
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

// The one installer inside a downloaded ZIP, read and CRC-checked in memory.
QByteArray installer_from_zip(const QByteArray& data, const QString& expected_name) {
    zip_error_t error;
    zip_error_init(&error);
    // The zero means libzip borrows the bytes and does not free them, so data must outlive the
    // archive. The response body held by stage_update does.
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    zip_error_fini(&error);
    if (!source) zip_unreadable();
    ZipArchive zip;
    zip_error_init(&error);
    zip.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip.archive) {
        // The archive owns the source only once opening has succeeded; after a failure it still
        // has to be freed here.
        zip_source_free(source);
        zip_unreadable();
    }

    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    if (count < 0) zip_unreadable();
    zip_uint64_t installer_index = 0;
    QString installer_name;
    int files = 0;
    // Counting stops at the second file, since two are already enough to refuse the archive.
    // Folder entries are skipped, so "docs/" plus one installer counts as one file.
    for (zip_int64_t i = 0; i < count && files < 2; ++i) {
        const char* raw = zip_get_name(zip.archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) zip_unreadable();
        const QString name = QString::fromUtf8(raw);
        if (is_folder_entry(name)) continue;
        ++files;
        installer_index = zip_uint64_t(i);
        installer_name = name;
    }
    if (files != 1) {
        throw Error(UPDATE_ERROR, QStringLiteral("The verified update ZIP must contain exactly one installer."));
    }
    const QString normalised = QString(installer_name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The comparison is exact, including case, and the expected name contains the version. For
    // version 1.2.0 the entry has to be "Kestrova_Public_v1.2.0_Setup.exe" at the top level, so an
    // archive holding another version's installer is refused.
    if (normalised.contains(QLatin1Char('/')) || normalised != expected_name) {
        throw Error(UPDATE_ERROR, QStringLiteral("The verified update ZIP contained an unexpected file name."));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks which fields it filled in; stat.size means nothing unless ZIP_STAT_SIZE is set.
    if (zip_stat_index(zip.archive, installer_index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        zip_unreadable();
    }
    // Tested before the buffer is allocated, so a small archive that states an enormous unpacked
    // size costs no memory. A size equal to the limit passes.
    if (stat.size > zip_uint64_t(MAX_INSTALLER_BYTES)) {
        throw Error(UPDATE_ERROR, QStringLiteral("The installer inside the update ZIP is too large."));
    }

    // Declared after zip, so it is destroyed first and the entry is closed before its archive is
    // discarded.
    ZipEntry entry;
    entry.file = zip_fopen_index(zip.archive, installer_index, 0);
    if (!entry.file) zip_unreadable();
    // Read one byte past the stated size so that an entry longer than it claims is caught;
    // the CRC is checked when the end is reached.
    QByteArray bytes(qsizetype(stat.size) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        // One call may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or the entry ends. A negative result covers damaged data and a CRC mismatch.
        const zip_int64_t n = zip_fread(entry.file, bytes.data() + filled, zip_uint64_t(bytes.size() - filled));
        if (n < 0) zip_unreadable();
        if (n == 0) break;
        filled += n;
    }
    // For a stated size of 100 the buffer holds 101 bytes: 100 read is right, 101 means the entry
    // is longer than stated, and 90 means it ended early.
    if (filled != qint64(stat.size)) zip_unreadable();
    bytes.truncate(filled);
    return bytes;
}

}  // namespace

QString update_endpoint_for_host(const QString& host) {
    const QString name = host.trimmed();
    return name.isEmpty() ? QString() : QStringLiteral("https://") + name + QStringLiteral("/_functions/kestrovaUpdateCheck");
}

QString _update_endpoint() {
    // Read at each call, so a changed variable takes effect at the next check. A value of blanks
    // only counts as not set.
    const QString configured = qEnvironmentVariable("KESTROVA_UPDATE_ENDPOINT").trimmed();
    return configured.isEmpty() ? DEFAULT_UPDATE_ENDPOINT.trimmed() : configured;
}

QString _updates_root() {
    const QString configured = qEnvironmentVariable("KESTROVA_UPDATE_DIR");
    if (!configured.isEmpty()) return configured;
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("KestrovaPublic/updates"));
}

QString staged_installer_name(const QString& version) {
    return QStringLiteral("Kestrova_Public_v%1_Setup.exe").arg(version);
}

QString staged_download_name(const QString& version) {
    return QStringLiteral("Kestrova_Public_v%1_Setup.download").arg(version);
}

QStringList _version_tuple(const QString& value) {
    const QString text = value.trimmed();
    // split keeps empty parts, so "", "1." and "1..2" each yield an empty part and are refused
    // below.
    const QStringList parts = text.split(QLatin1Char('.'));
    QStringList numbers;
    for (const QString& part : parts) {
        bool digits = !part.isEmpty();
        for (QChar c : part) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits) throw Error(QStringLiteral("ValueError"), QStringLiteral("Invalid version: %1").arg(value));
        // Stops before the last digit, so "007" becomes "7" and "000" becomes "0". Parts stay
        // text, which lets numbers of any length be compared without overflow.
        qsizetype first = 0;
        while (first + 1 < part.size() && part[first] == QLatin1Char('0')) ++first;
        numbers << part.mid(first);
    }
    return numbers;
}

// Compares part by part from the left and decides at the first difference. 1.10.0 is newer than
// 1.9.9 because "10" has more digits than "9".
bool is_newer_version(const QString& candidate, const QString& current) {
    const QStringList a = _version_tuple(candidate);
    const QStringList b = _version_tuple(current);
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        // Parts carry no leading zeros, so the longer one is the larger number.
        if (a[i].size() != b[i].size()) return a[i].size() > b[i].size();
        // Both parts have the same number of digits here, so the order of the text is the order of
        // the numbers.
        const int order = a[i].compare(b[i]);
        if (order != 0) return order > 0;
    }
    // With all shared parts equal, the version with more parts wins: 1.2.0 counts as newer than
    // 1.2.
    return a.size() > b.size();
}

UpdateCheckResult check_for_update(const QString& current_version, const std::optional<QString>& endpoint,
                                   int timeout_ms, HttpClient& client) {
    // Only an absent endpoint falls back to the configured one. An empty text passed on purpose
    // stays empty and ends in the "not configured" result.
    const QString address = (endpoint ? *endpoint : _update_endpoint()).trimmed();
    if (address.isEmpty()) return {false, std::nullopt, QString::fromLatin1(UPDATES_NOT_CONFIGURED)};
    if (!is_https(address)) return {false, std::nullopt, QStringLiteral("The update endpoint must use HTTPS.")};

    try {
        HttpRequest request;
        // An endpoint that already has a query gets the parameters appended with "&"; otherwise
        // "?" starts one.
        request.url = address + (address.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                      QStringLiteral("version=") + form_encode(current_version) +
                      QStringLiteral("&platform=") + QLatin1String(UPDATE_PLATFORM);
        request.headers = {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                           {QStringLiteral("User-Agent"), QStringLiteral("KestrovaPublic/") + current_version}};
        request.timeout_ms = timeout_ms;
        // One byte over the limit is let through so that an answer of exactly 1 MiB can be told
        // from a longer one.
        request.max_body_bytes = MAX_MANIFEST_BYTES + 1;
        const HttpResponse response = client.send(request);
        require_success(response);
        if (response.truncated || response.body.size() > MAX_MANIFEST_BYTES)
            throw Error(UPDATE_ERROR, QStringLiteral("The update response is larger than 1 MiB."));

        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder does its work when its result is converted to QString, so hasError can be
        // asked only after this line.
        const QString text = decoder(response.body);
        if (decoder.hasError()) {
            throw Error(QStringLiteral("UnicodeDecodeError"), QStringLiteral("The update response is not valid UTF-8."));
        }
        // Encoded again from the decoded text, so a leading byte order mark, which the decoder
        // drops, does not reach the parser.
        const QByteArray utf8 = text.toUtf8();
        // root and manifest point into the parser's memory, so it has to outlive both.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // simdjson reads in blocks beyond the end of the text, which is why it needs a padded
        // copy. That copy may go once parsing is done.
        if (const auto code = parser.parse(simdjson::padded_string(utf8.constData(), size_t(utf8.size()))).get(root);
            code != simdjson::SUCCESS) {
            throw Error(QStringLiteral("JSONDecodeError"), QString::fromUtf8(simdjson::error_message(code)));
        }
        simdjson::dom::object manifest;
        if (root.get_object().get(manifest) != simdjson::SUCCESS) {
            throw Error(UPDATE_ERROR, QStringLiteral("Update response was not an object."));
        }

        const QString version = member_text(manifest, "version").trimmed();
        // An empty result means up to date, with no error. It is returned before the address and
        // digest are looked at, so such an answer may leave them out. A malformed version throws
        // and ends as an error text.
        if (version.isEmpty() || !is_newer_version(version, current_version)) return {};

        const QString installer_url = member_text(manifest, "installerUrl").trimmed();
        if (!is_https(installer_url)) throw Error(UPDATE_ERROR, QStringLiteral("Update installer URL must use HTTPS."));
        const QString sha256 = member_text(manifest, "sha256").trimmed().toUpper();
        if (!is_sha256(sha256)) throw Error(UPDATE_ERROR, QStringLiteral("Update manifest SHA-256 is missing or invalid."));

        UpdateInfo info;
        info.version = version;
        info.installer_url = installer_url;
        info.sha256 = sha256;
        info.mandatory = member_flag(manifest, "mandatory");
        info.release_notes = first_chars(member_text(manifest, "releaseNotes").trimmed(), MAX_RELEASE_NOTES);
        return {true, info, {}};
    } catch (const Error& e) {
        // Both texts go in with a single arg call, so a "%1" inside a message is not mistaken for
        // a placeholder.
        return {false, std::nullopt, QStringLiteral("Update check unavailable: %1: %2").arg(e.kind(), e.message())};
    } catch (const std::exception& e) {
        return {false, std::nullopt,
                QStringLiteral("Update check unavailable: RuntimeError: %1").arg(QString::fromLocal8Bit(e.what()))};
    }
}

QString stage_update(const UpdateInfo& info, const QString& destination_root, int timeout_ms, HttpClient& client) {
    if (!is_https(info.installer_url)) throw Error(UPDATE_ERROR, QStringLiteral("Update installer URL must use HTTPS."));
    if (!is_sha256(info.sha256)) throw Error(UPDATE_ERROR, QStringLiteral("Update SHA-256 is invalid."));
    // The version becomes part of a file name: only digits and dots may reach the disk.
    _version_tuple(info.version);
    // _version_tuple tolerates blanks around the version; they are removed here so that they do
    // not end up in the file name.
    const QString version = info.version.trimmed();

    HttpRequest request;
    request.url = info.installer_url;
    request.headers = {{QStringLiteral("Accept"), QStringLiteral("application/octet-stream")},
                       {QStringLiteral("User-Agent"), QStringLiteral("KestrovaPublic/") + CURRENT_VERSION}};
    request.stall_timeout_ms = timeout_ms;
    request.timeout_ms = MAX_DOWNLOAD_MS;
    request.max_body_bytes = MAX_INSTALLER_BYTES + 1;
    HttpResponse response = client.send(request);
    require_success(response);
    if (response.truncated || response.body.size() > MAX_INSTALLER_BYTES) {
        throw Error(UPDATE_ERROR, QStringLiteral("The update installer is larger than the safe download limit."));
    }

    // The hash covers the bytes as downloaded. For a ZIP the published digest must therefore be
    // that of the ZIP, not of the installer inside it.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex()).toUpper();
    if (digest != info.sha256.toUpper()) {
        throw Error(UPDATE_ERROR, QStringLiteral("The downloaded update did not match the published SHA-256."));
    }

    const QString installer_name = staged_installer_name(version);
    // The query is ignored when looking for ".zip", and so is letter case. Otherwise the body is
    // moved out, so response.body must not be read after this statement.
    QByteArray installer = url_path(info.installer_url).toLower().endsWith(QLatin1String(".zip"))
                               ? installer_from_zip(response.body, installer_name)
                               : std::move(response.body);

    const QString root = destination_root.isEmpty() ? _updates_root() : destination_root;
    // Reached only after download, digest and unpacking have succeeded, so an earlier failure
    // leaves the disk untouched.
    if (!make_private_folder(root)) {
        throw Error(QStringLiteral("FileError"), QStringLiteral("Could not create the update folder %1").arg(root));
    }
    const QDir folder(root);
    // Made absolute so that a later launch does not depend on the current folder at that time.
    const QString target = QFileInfo(folder.filePath(installer_name)).absoluteFilePath();
    // Both names lie in one folder, which keeps the final rename on a single volume. The view
    // borrows the installer's bytes, so that array must live until the call returns.
    write_file_atomically(target, folder.filePath(staged_download_name(version)),
                          std::string_view(installer.constData(), size_t(installer.size())), QStringLiteral("FileError"));
    return target;
}

QStringList installer_arguments() {
    return {QStringLiteral("/SP-"),        QStringLiteral("/VERYSILENT"),         QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")};
}

qint64 launch_staged_update(const QString& installer) {
    const QFileInfo file(QFileInfo(installer).absoluteFilePath());
    const QString path = file.absoluteFilePath();
    if (!file.exists() || !file.isFile()) {
        throw Error(QStringLiteral("FileNotFoundError"), QStringLiteral("Staged update is missing: %1").arg(path));
    }
    // startDetached does not tie the child to this object, so the installer keeps running after
    // process is destroyed and after the program exits.
    QProcess process;
    process.setProgram(path);
    process.setArguments(installer_arguments());
    process.setWorkingDirectory(file.absolutePath());
    // With the null device on all three streams, the installer does not hold on to the program's
    // own input and output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        // Added to the flags Qt has already set; assigning instead would drop those.
        args->flags |= CREATE_NO_WINDOW;
    });
#endif
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        throw Error(QStringLiteral("LaunchError"),
                    QStringLiteral("Could not start the staged update %1: %2").arg(path, process.errorString()));
    }
    return pid;
}

}  // namespace kestrova
