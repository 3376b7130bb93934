#include "core/intake/spreadsheet_importer.h"

#include "core/io/error.h"
#include "core/io/zip_reader.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstring>
#include <limits>

namespace kestrova {

namespace {

constexpr qint64 XML_CHUNK = 256 * 1024;
// Longest stretch of a part without markup. A cell holds at most 32,767 characters, so
// real parts never come near it; without the bound a part of nothing but white space
// would be held by the XML reader as one text token of any size.
constexpr qint64 MAX_TEXT_RUN = 4 * 1024 * 1024;

bool in_main_ns(const QXmlStreamReader& xml) { return xml.namespaceUri() == QLatin1String(SPREADSHEETML_NS); }

// Pulls tokens from one streamed XML part, feeding the parser chunk by chunk. Refuses
// DTDs and turns parse errors into failures that name the part.
class XmlPart {
public:
    XmlPart(ZipEntryReader entry, QString part) : entry_(std::move(entry)), part_(std::move(part)) {
        xml_.setNamespaceProcessing(true);
    }

    QXmlStreamReader::TokenType next() {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t == QXmlStreamReader::DTD) {
                throw Error(QStringLiteral("XmlError"),
                            QStringLiteral("The workbook part %1 declares a DTD; workbooks with a DTD are not "
                                           "accepted.").arg(part_));
            }
            if (t == QXmlStreamReader::EndDocument) {
                // Read the part to its end so that its CRC is checked: a damaged part must
                // not pass as a shorter, well-formed one.
                while (!eof_ && entry_.read_chunk(chunk_, XML_CHUNK)) {
                }
                eof_ = true;
            }
            if (t != QXmlStreamReader::Invalid) return t;
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                if (entry_.read_chunk(chunk_, XML_CHUNK)) {
                    check_text_runs(chunk_);
                    xml_.addData(chunk_);
                } else {
                    eof_ = true;
                }
                continue;
            }
            throw Error(QStringLiteral("XmlError"),
                        QStringLiteral("The workbook part %1 is not well-formed XML (line %2, column %3: %4).")
                            .arg(part_)
                            .arg(xml_.lineNumber())
                            .arg(xml_.columnNumber())
                            .arg(xml_.errorString()));
        }
    }

    QXmlStreamReader& xml() { return xml_; }

private:
    void check_text_runs(const QByteArray& chunk) {
        const char* p = chunk.constData();
        const char* end = p + chunk.size();
        while (p < end) {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
            const qint64 run = (lt ? lt : end) - p;
            run_ += run;
            if (run_ > MAX_TEXT_RUN) {
                throw Error(QStringLiteral("SizeLimitError"),
                            QStringLiteral("The workbook part %1 holds more than %2 MiB of text without markup; "
                                           "it is not a worksheet Kestrova can read.")
                                .arg(part_)
                                .arg(MAX_TEXT_RUN / (1024 * 1024)));
            }
            if (!lt) break;
            run_ = 0;
            p = lt + 1;
        }
    }

    qint64 run_ = 0;
    ZipEntryReader entry_;
    QString part_;
    QXmlStreamReader xml_;
    QByteArray chunk_;
    bool eof_ = false;
};

// Collects the text an element holds before its first child element.
class DirectText {
public:
    void start(QString* target, int depth) {
        target_ = target;
        depth_ = depth;
    }
    void on_start_element() { target_ = nullptr; }  // text after a child is that child's tail
    void on_characters(int depth, QStringView text) {
        if (target_ && depth == depth_) target_->append(text);
    }
    void on_end_element(int depth) {
        if (depth == depth_) target_ = nullptr;
    }

private:
    QString* target_ = nullptr;
    int depth_ = -1;
};

[[noreturn]] void workbook_unreadable(const Error& e) {
    throw Error(e.kind(), QStringLiteral("That file is not a readable .xlsx workbook. ") + e.message());
}

ZipReader open_workbook(const QString& path) {
    try {
        return ZipReader::open(path);
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("ZipError")) workbook_unreadable(e);
        throw;
    }
}

enum class Kind { Other, SheetData, Row, Cell, V, Is, T };

Kind kind_for(Kind parent, const QXmlStreamReader& xml) {
    if (!in_main_ns(xml)) return Kind::Other;
    const QStringView name = xml.name();
    if (name == QLatin1String("sheetData")) return Kind::SheetData;
    if (parent == Kind::SheetData && name == QLatin1String("row")) return Kind::Row;
    if (parent == Kind::Row && name == QLatin1String("c")) return Kind::Cell;
    if (parent == Kind::Cell && name == QLatin1String("v")) return Kind::V;
    if (parent == Kind::Cell && name == QLatin1String("is")) return Kind::Is;
    if (parent == Kind::Is && name == QLatin1String("t")) return Kind::T;
    return Kind::Other;
}

}  // namespace

namespace {
qint64 column_index(QStringView reference) {
    constexpr qint64 cap = std::numeric_limits<qint64>::max() / 32;
    qint64 n = 0;
    for (const QChar ch : reference) {
        char16_t u = ch.unicode();
        if (u >= u'a' && u <= u'z') u = char16_t(u - 32);
        if (u < u'A' || u > u'Z') continue;
        n = n * 26 + (u - u'A' + 1);
        if (n > cap) n = cap;
    }
    return std::max<qint64>(n - 1, 0);
}
}  // namespace

qint64 _column_index(const QString& reference) { return column_index(reference); }

QString _cell_value(const XlsxCell& cell, const QStringList& shared) {
    if (cell.type == QLatin1String("s") && !cell.stored.isEmpty()) {
        bool ok = false;
        const qlonglong index = cell.stored.trimmed().toLongLong(&ok);
        return ok && index >= 0 && index < shared.size() ? shared[qsizetype(index)] : QString();
    }
    if (cell.has_inline) return cell.inline_text;
    return cell.stored;
}

QStringList _shared_strings(const ZipReader& zip, const XlsxLimits& limits) {
    QStringList strings;
    const QString part = QString::fromLatin1(SHARED_STRINGS_PART);
    if (!zip.contains(part)) return strings;
    XmlPart xml(zip.open_entry(part, limits.max_shared_strings_bytes), part);
    DirectText text;
    int depth = 0;
    int si_depth = -1;  // depth of the open si element, or -1
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument) break;
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            text.on_start_element();
            if (depth == 2 && in_main_ns(xml.xml()) && xml.xml().name() == QLatin1String("si")) {
                if (strings.size() >= limits.max_shared_strings) {
                    throw Error(QStringLiteral("SizeLimitError"),
                                QStringLiteral("The workbook holds more than %1 shared strings, the most that is "
                                               "read.").arg(limits.max_shared_strings));
                }
                strings.append(QString());
                si_depth = depth;
            } else if (si_depth > 0 && in_main_ns(xml.xml()) && xml.xml().name() == QLatin1String("t")) {
                text.start(&strings.last(), depth);
            }
        } else if (t == QXmlStreamReader::Characters) {
            text.on_characters(depth, xml.xml().text());
        } else if (t == QXmlStreamReader::EndElement) {
            text.on_end_element(depth);
            if (depth == si_depth) si_depth = -1;
            --depth;
        }
    }
    return strings;
}

namespace {

// Receives the worksheet's rows as they are parsed.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    virtual void begin_row() = 0;
    virtual void cell(qint64 column, QString value) = 0;
    virtual void end_row() = 0;
};

void read_sheet(const QString& path, const XlsxLimits& limits, SheetSink& sink) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.mid(dot).compare(QLatin1String(".xlsx"), Qt::CaseInsensitive) != 0) {
        throw Error(QStringLiteral("UnsupportedFileType"), QString::fromLatin1(XLSX_ONLY_MESSAGE));
    }
    const ZipReader zip = open_workbook(path);
    const QString part = QString::fromLatin1(WORKSHEET_PART);
    if (!zip.contains(part)) {
        throw Error(QStringLiteral("WorkbookError"),
                    QStringLiteral("The workbook has no first worksheet (the part %1 is missing).").arg(part));
    }
    QStringList shared;
    try {
        shared = _shared_strings(zip, limits);
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("ZipError")) workbook_unreadable(e);
        throw;
    }

    XmlPart xml(zip.open_entry(part, limits.max_sheet_bytes), part);
    std::vector<Kind> stack;
    DirectText text;
    XlsxCell cell;  // the reference is read into `column` at once
    qint64 column = 0;
    bool cell_has_v = false, cell_has_is = false;
    try {
        for (;;) {
            const auto t = xml.next();
            if (t == QXmlStreamReader::EndDocument) break;
            if (t == QXmlStreamReader::StartElement) {
                text.on_start_element();
                const Kind parent = stack.empty() ? Kind::Other : stack.back();
                const Kind kind = kind_for(parent, xml.xml());
                stack.push_back(kind);
                const int depth = int(stack.size());
                switch (kind) {
                case Kind::Row:
                    sink.begin_row();
                    break;
                case Kind::Cell: {
                    const QXmlStreamAttributes attrs = xml.xml().attributes();
                    cell = XlsxCell{};
                    const QStringView ref = attrs.value(QLatin1String("r"));
                    column = ref.isEmpty() ? 0 : column_index(ref);  // no reference: "A1"
                    if (column >= limits.max_columns) {
                        throw Error(QStringLiteral("WorkbookError"),
                                    QStringLiteral("The worksheet has a cell reference beyond its last column: %1.")
                                        .arg(ref.left(40).toString()));
                    }
                    static const QString shared_type = QStringLiteral("s");
                    if (const QStringView type = attrs.value(QLatin1String("t")); type == shared_type)
                        cell.type = shared_type;
                    else if (!type.isEmpty())
                        cell.type = type.toString();
                    cell_has_v = cell_has_is = false;
                    break;
                }
                case Kind::V:
                    if (!cell_has_v) text.start(&cell.stored, depth);  // only the first v counts
                    cell_has_v = true;
                    break;
                case Kind::Is:
                    if (cell_has_is) stack.back() = Kind::Other;  // only the first is counts
                    cell_has_is = true;
                    break;
                case Kind::T:
                    if (!cell.has_inline) text.start(&cell.inline_text, depth);  // its first direct t
                    cell.has_inline = true;
                    break;
                default:
                    break;
                }
            } else if (t == QXmlStreamReader::Characters) {
                text.on_characters(int(stack.size()), xml.xml().text());
            } else if (t == QXmlStreamReader::EndElement) {
                text.on_end_element(int(stack.size()));
                const Kind kind = stack.back();
                stack.pop_back();
                if (kind == Kind::Cell) {
                    sink.cell(column, _cell_value(cell, shared));
                } else if (kind == Kind::Row) {
                    sink.end_row();
                }
            }
        }
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("ZipError")) workbook_unreadable(e);
        throw;
    }
}

}  // namespace

void _rows_from_xlsx(const QString& path, const std::function<void(const QStringList&)>& on_row,
                     const XlsxLimits& limits) {
    // Each row as a list by column index, padded with empty texts up to its last cell.
    struct Dense : SheetSink {
        const std::function<void(const QStringList&)>& on_row;
        QStringList cells;
        explicit Dense(const std::function<void(const QStringList&)>& f) : on_row(f) {}
        void begin_row() override { cells.clear(); }
        void cell(qint64 column, QString value) override {
            while (cells.size() <= column) cells.append(QString());
            cells[qsizetype(column)] = std::move(value);
        }
        void end_row() override { on_row(cells); }
    } sink(on_row);
    read_sheet(path, limits, sink);
}

InventoryImport import_spreadsheet(const QString& path, const SourceProfile& source,
                                   const std::vector<InventoryItem>& existing, const XlsxLimits& limits,
                                   const ImportProgress& progress) {
    // The heading row is read whole; data rows keep only the cells they hold, so that a row
    // with one cell in a far column costs one cell.
    struct Import : SheetSink {
        TabularImport import;
        bool first = true;
        QStringList headings;
        TabularImport::SparseRow row;
        bool blank = true;
        const ImportProgress* progress = nullptr;
        qint64 rows = 0;  // rows read so far (the total is not known before the end)
        Import(const QString& batch, const SourceProfile& s, const std::vector<InventoryItem>& e) : import(batch, s, e) {}
        void begin_row() override {
            row.clear();
            blank = true;
        }
        void cell(qint64 column, QString value) override {
            if (first) {
                while (headings.size() <= column) headings.append(QString());
                headings[qsizetype(column)] = value.trimmed();  // empty headings name no column
                return;
            }
            if (blank && !value.trimmed().isEmpty()) blank = false;
            row.emplace_back(qsizetype(column), std::move(value));
        }
        void end_row() override {
            if (first) {
                first = false;
                import.set_headings(headings);
                return;
            }
            if (!blank) import.add_sparse_row(row);  // rows of blank cells are skipped
            if (*progress && rows++ % 256 == 0) report_progress(*progress, rows, -1);
        }
    } sink(batch_id_for_path(path), source, existing);
    sink.progress = &progress;
    read_sheet(path, limits, sink);
    return sink.import.take();
}

}  // namespace kestrova
